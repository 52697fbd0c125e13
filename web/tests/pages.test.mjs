// Both programs in their web pages, in headless Chromium, against the native
// programs run headless with the same keys: the same pictures, the same ends.
//   SITE=build-web/site NATIVE=build-test/bin node --test web/tests/*.test.mjs
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launch, site, exitStatus, snapshot } from "../browser.mjs";
import { readIndexedPng } from "../png.mjs";

const siteFolder = resolve(process.env.SITE || "build-web/site");
const nativeFolder = resolve(process.env.NATIVE || "build-test/bin");
const scratch = mkdtempSync(join(tmpdir(), "ega-web-"));

let browser, served, bare;
before(async () => {
    browser = await launch();
    served = await site(siteFolder);
    // The same site without the viewer's demo set.
    const bareFolder = join(scratch, "bare");
    cpSync(siteFolder, bareFolder, { recursive: true, filter: (path) => !path.includes("/demo") });
    bare = await site(bareFolder);
});
after(async () => {
    await browser?.close();
    served?.server.close();
    bare?.server.close();
    rmSync(scratch, { recursive: true, force: true });
});

// A native run, headless at max, in `folder` (the viewer reads its set there).
function native(program, keys, folder = nativeFolder) {
    const png = join(scratch, `${program}-${Math.random().toString(36).slice(2)}.png`);
    const run = spawnSync(join(nativeFolder, program), [], {
        cwd: folder, encoding: "utf8", timeout: 60000,
        env: { ...process.env, EGA_DISPLAY: "headless", EGA_SPEED: "max", EGA_KEYS: keys, EGA_SNAPSHOT: png },
    });
    return { status: run.status, stderr: run.stderr, picture: readIndexedPng(readFileSync(png)) };
}

async function open(url) {
    const page = await browser.newPage({ viewport: { width: 800, height: 640 } });
    const errors = [];
    page.on("pageerror", (error) => { if (error.name !== "ExitStatus") errors.push(error.message); });
    await page.goto(url);
    return { page, errors };
}

function assertSamePicture(actual, expected) {
    for (const field of ["width", "height", "bitDepth", "colourType", "phys"])
        assert.deepEqual(actual[field], expected[field], field);
    assert.deepEqual(actual.palette, expected.palette, "palette");
    const differing = actual.pixels.findIndex((value, i) => value !== expected.pixels[i]);
    assert.equal(differing, -1, `first differing pixel at x ${differing % 640}, y ${Math.floor(differing / 640)}`);
}

// The golden pictures of tests/golden/ and the scripts that make them.
const goldenFolder = resolve(process.env.GOLDEN || "tests/golden");
const golden = [
    { name: "recorder-esc", program: "recorder", keys: "Esc" },           // the face, no trace
    { name: "recorder-300-esc", program: "recorder", keys: "300:Esc" },   // part of the first sweep
    { name: "recorder-620-esc", program: "recorder", keys: "620:Esc" },
    { name: "recorder-621-esc", program: "recorder", keys: "621:Esc" },
    { name: "viewer-menu", program: "viewer", keys: "Esc" },
    { name: "viewer-g", program: "viewer", keys: "G 2:Esc" },             // the picture revealed
    { name: "viewer-g-e", program: "viewer", keys: "G 2:E 3:Esc" },       // revealed, then cleared
];

async function scriptedRun(program, keys) {
    const { page, errors } = await open(`${served.url}${program}.html?EGA_SPEED=max&EGA_KEYS=${encodeURIComponent(keys)}`);
    const status = await exitStatus(page);
    const picture = readIndexedPng(await snapshot(page));
    assert.deepEqual(errors, []);
    await page.close();
    return { status, picture };
}

for (const { name, program, keys } of golden) {
    test(`${program} with ${keys} at max shows the golden picture ${name}`, async () => {
        const run = await scriptedRun(program, keys);
        assert.equal(run.status, 0);
        assertSamePicture(run.picture, readIndexedPng(readFileSync(join(goldenFolder, `${name}.png`))));
    });
}

test("recorder with 1241:Esc (into the third sweep, after two restores) shows what the native one shows", async () => {
    const expected = native("recorder", "1241:Esc");
    const run = await scriptedRun("recorder", "1241:Esc");
    assert.equal(run.status, expected.status);
    assertSamePicture(run.picture, expected.picture);
});

test("Escape pressed on the recorder's page ends it with status 0", async () => {
    const { page } = await open(`${served.url}recorder.html`);
    await page.waitForFunction(() => ega.firstFrame !== null);
    await page.keyboard.press("Escape");
    assert.equal(await exitStatus(page), 0);
    assert.match(await page.textContent("#status"), /exit status 0/);
    assert.equal(await page.isVisible("#again"), true);
    await page.close();
});

test("G on the viewer's page reveals the picture; Tab and the arrows do not move the page", async () => {
    const { page } = await open(`${served.url}viewer.html?EGA_SPEED=max`);
    await page.waitForFunction(() => ega.firstFrame !== null);
    await page.evaluate(() => {
        window.browserActions = [];
        window.addEventListener("keydown", (event) => { if (!event.defaultPrevented) browserActions.push(event.code); });
    });
    const focused = await page.evaluate(() => document.activeElement.id);
    for (const key of ["Tab", "ArrowDown", "ArrowRight", "PageDown", "Space", "G"]) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => browserActions), []);
    assert.equal(await page.evaluate(() => document.activeElement.id), focused);
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0]);
    // The reveal takes 349 rows of polls; at max it is over at once.
    await page.waitForTimeout(300);
    await page.keyboard.press("Escape");
    assert.equal(await exitStatus(page), 0);
    assertSamePicture(readIndexedPng(await snapshot(page)), readIndexedPng(readFileSync(join(goldenFolder, "viewer-g.png"))));
    await page.close();
});

test("an error stop shows its report on the page: the viewer without its demo set", async () => {
    const empty = mkdtempSync(join(scratch, "empty-"));
    const expected = native("viewer", "G 2:Esc", empty);
    assert.equal(expected.status, 1);
    // The faithful report, then the host's line naming the file and the folder it is not in.
    assert.match(expected.stderr, /^Error 53 at pgm-ctr: \d+\nviewer: demo\.BLU: no such file in /);
    const { page } = await open(`${bare.url}viewer.html?EGA_SPEED=max`);
    assert.equal(await exitStatus(page), 1);
    const report = await page.textContent("#report");
    assert.equal(report.split("\n")[0], expected.stderr.split("\n")[0]);
    assert.match(report, /\nviewer: demo\.BLU: no such file in /);
    assert.equal(await page.isVisible("#report"), true);
    assert.match(await page.textContent("#status"), /exit status 1/);
    // The report lies over the picture: the canvas keeps the box a page without a report has.
    const canvasBox = (page) => page.evaluate(() => JSON.stringify(document.getElementById("canvas").getBoundingClientRect()));
    const { page: running } = await open(`${served.url}viewer.html`);
    assert.equal(await canvasBox(page), await canvasBox(running));
    await running.close();
    await page.close();
});

test("an image dropped on the viewer shows as `planes make` would make it", async () => {
    const { page, errors } = await open(`${served.url}viewer.html?EGA_SPEED=max&EGA_KEYS=G%202:Esc`);
    assert.equal(await exitStatus(page), 0);   // the demo set, shown and ended
    // Bands of colour and a gradient: dithered, so every step of the conversion shows.
    // The browser's own PNG encoder writes it, opaque, so its colours are exact.
    const image = Buffer.from(await page.evaluate(async () => {
        const canvas = new OffscreenCanvas(160, 100);
        const pixels = new ImageData(160, 100);
        for (let y = 0; y < 100; ++y)
            for (let x = 0; x < 160; ++x)
                pixels.data.set([(x * 255) / 159, (y * 255) / 99, x < 80 ? 40 : 220, 255], (y * 160 + x) * 4);
        canvas.getContext("2d").putImageData(pixels, 0, 0);
        return Array.from(new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer()));
    }));
    const imagePath = join(scratch, "dropped.png");
    writeFileSync(imagePath, image);
    const made = mkdtempSync(join(scratch, "made-"));
    const make = spawnSync(join(nativeFolder, "planes"), ["make", imagePath, join(made, "demo")], { encoding: "utf8" });
    assert.equal(make.status, 0, make.stderr);
    const expected = native("viewer", "G 2:Esc", made);
    await page.evaluate(async (bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], "dropped.png", { type: "image/png" }));
        document.getElementById("screen").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    }, Array.from(image));
    await page.waitForFunction(() => ega.runs === 2);
    assert.equal(await exitStatus(page), 0);
    assert.equal(await page.evaluate(() => document.getElementById("image").files[0]?.name), "dropped.png");
    assert.equal(await page.textContent("#status"), "ended with exit status 0");
    assertSamePicture(readIndexedPng(await snapshot(page)), expected.picture);
    assert.deepEqual(errors, []);
    await page.close();
});

// ---- The page as a host ---------------------------------------------------

// A native run headless at max that records: the GIF's bytes.
function nativeRecording(program, keys) {
    const gif = join(scratch, `${program}-${Math.random().toString(36).slice(2)}.gif`);
    const run = spawnSync(join(nativeFolder, program), [], {
        cwd: nativeFolder, encoding: "utf8", timeout: 60000,
        env: { ...process.env, EGA_DISPLAY: "headless", EGA_SPEED: "max", EGA_KEYS: keys, EGA_RECORD: gif },
    });
    assert.equal(run.status, 0, run.stderr);
    return readFileSync(gif);
}

async function downloaded(download) {
    const path = join(scratch, `download-${Math.random().toString(36).slice(2)}`);
    await download.saveAs(path);
    return readFileSync(path);
}

test("paused, the recorder's picture stands still and no frames are made; the speed buttons step the speed", async () => {
    const { page, errors } = await open(`${served.url}recorder.html`);
    await page.waitForFunction(() => ega.firstFrame !== null);
    await page.click("#pause");
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("paused"));
    const first = await snapshot(page);
    const framesPaused = await page.evaluate(() => ega.frames);
    await page.waitForTimeout(1000);
    assert.deepEqual(await snapshot(page), first);
    // Nothing changed, so nothing was put on the canvas for the browser to show.
    assert.equal(await page.evaluate(() => ega.frames), framesPaused, "frames made while paused");
    await page.click("#pause");
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("running"));
    await page.waitForTimeout(1000);
    assert.notDeepEqual(await snapshot(page), first);
    assert.ok(await page.evaluate(() => ega.frames) > framesPaused, "no frames after going on");

    assert.equal(await page.evaluate(() => ega.speed), 1);
    for (const [button, speed] of [["faster", 2], ["faster", 4], ["slower", 2], ["startingSpeed", 1], ["slower", 0.5]]) {
        await page.click(`button[data-command=${button}]`);
        await page.waitForFunction((speed) => ega.speed === speed, speed);
        await page.waitForFunction((speed) => document.getElementById("status").textContent === `running · speed ${speed}`, speed);
    }
    await page.keyboard.press("Escape");
    assert.equal(await exitStatus(page), 0);
    assert.deepEqual(errors, []);
    await page.close();
});

test("EGA_RECORD in the address downloads the GIF the native recorder makes with the same keys", async () => {
    const expected = nativeRecording("recorder", "300:Esc");
    const page = await browser.newPage({ viewport: { width: 800, height: 640 } });
    const download = page.waitForEvent("download");
    await page.goto(`${served.url}recorder.html?EGA_SPEED=max&EGA_KEYS=300:Esc&EGA_RECORD=r.gif`);
    assert.equal(await exitStatus(page), 0);
    const file = await download;
    assert.equal(file.suggestedFilename(), "r.gif");
    assert.ok((await downloaded(file)).equals(expected), "the page's GIF differs from the native one");
    await page.close();
});

// The last frame of a GIF as the browser decodes it against the snapshot, both
// as RGB: the number of frames, and the first differing pixel (-1: none).
async function lastFrameAgainstSnapshot(page, gif) {
    return page.evaluate(async (bytes) => {
        const decoder = new ImageDecoder({ data: new Uint8Array(bytes), type: "image/gif" });
        await decoder.tracks.ready;
        const count = decoder.tracks.selectedTrack.frameCount;
        const { image } = await decoder.decode({ frameIndex: count - 1 });
        const rgbaOf = async (source) => {
            const context = new OffscreenCanvas(640, 350).getContext("2d");
            context.drawImage(source, 0, 0);
            return context.getImageData(0, 0, 640, 350).data;
        };
        const frame = await rgbaOf(image);
        const shown = await rgbaOf(await createImageBitmap(new Blob([await ega.snapshot()], { type: "image/png" })));
        for (let pixel = 0; pixel < 640 * 350; ++pixel)
            for (let channel = 0; channel < 3; ++channel)
                if (frame[4 * pixel + channel] !== shown[4 * pixel + channel]) return { count, differing: pixel };
        return { count, differing: -1 };
    }, Array.from(gif));
}

test("Record started and stopped on the page downloads a GIF ending in the picture of that moment", async () => {
    const { page, errors } = await open(`${served.url}recorder.html`);
    await page.waitForFunction(() => ega.firstFrame !== null);
    await page.click("#record");
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("recording"));
    assert.equal(await page.textContent("#record"), "Stop recording");
    await page.waitForTimeout(1500);
    await page.click("#pause");   // the picture at the stop is then the one the snapshot shows
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("paused"));
    const download = page.waitForEvent("download");
    await page.keyboard.press("Control+Shift+F5");
    const file = await download;
    assert.match(file.suggestedFilename(), /^recorder-\d{4}\.gif$/);
    await page.waitForFunction(() => /recording saved as recorder-\d{4}\.gif/.test(document.getElementById("status").textContent));
    const gif = await downloaded(file);
    assert.equal(gif.subarray(0, 6).toString("latin1"), "GIF89a");
    const { count, differing } = await lastFrameAgainstSnapshot(page, gif);
    assert.ok(count > 1, `${count} frames`);
    assert.equal(differing, -1, `first differing pixel at x ${differing % 640}, y ${Math.floor(differing / 640)}`);
    await page.keyboard.press("Pause");
    await page.keyboard.press("Escape");
    assert.equal(await exitStatus(page), 0);
    assert.deepEqual(errors, []);
    await page.close();
});

test("on a phone the viewer's G and Esc buttons reveal the picture and end it, all on the screen", async () => {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    await page.goto(`${served.url}viewer.html?EGA_SPEED=max`);
    await page.waitForFunction(() => ega.firstFrame !== null);
    // Everything fits: nothing scrolls, and every button lies within the screen.
    const fits = await page.evaluate(() => {
        const outside = [...document.querySelectorAll("button:not([hidden])")].filter((button) => {
            const box = button.getBoundingClientRect();
            return box.top < 0 || box.bottom > innerHeight || box.left < 0 || box.right > innerWidth;
        });
        return { height: document.documentElement.scrollHeight, outside: outside.map((button) => button.textContent) };
    });
    assert.deepEqual(fits, { height: 844, outside: [] });
    const keyHeight = await page.evaluate(() => document.querySelector("button[data-key=KeyG]").getBoundingClientRect().height);
    assert.ok(keyHeight >= 44, `the G button is ${keyHeight} px high`);
    await page.tap("button[data-key=KeyG]");
    await page.waitForTimeout(300);   // the reveal, at max
    await page.tap("button[data-key=Escape]");
    assert.equal(await exitStatus(page), 0);
    assertSamePicture(readIndexedPng(await snapshot(page)), native("viewer", "G 2:Esc").picture);
    await context.close();
});

test("after the end and a resize the recorder's picture is 4:3 and drawn sharp at the new size", async () => {
    const { page } = await open(`${served.url}recorder.html?EGA_SPEED=max&EGA_KEYS=620:Esc`);
    assert.equal(await exitStatus(page), 0);
    const picture = readIndexedPng(await snapshot(page));
    await page.setViewportSize({ width: 1000, height: 400 });
    await page.waitForTimeout(300);
    const shown = await page.evaluate(() => {
        const canvas = document.getElementById("canvas");
        const box = canvas.getBoundingClientRect();
        const rgba = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        return { width: canvas.width, height: canvas.height, boxWidth: box.width * devicePixelRatio,
                 boxHeight: box.height * devicePixelRatio, rgba: Array.from(rgba) };
    });
    // The canvas has a pixel for each pixel of its box: nothing stretches it.
    assert.equal(shown.width, Math.round(shown.boxWidth));
    assert.equal(shown.height, Math.round(shown.boxHeight));
    // The picture fills the height at 4:3, centred, the border (colour 0, black) beside it.
    const pictureWidth = Math.round((shown.height * 4) / 3);
    const left = Math.floor((shown.width - pictureWidth) / 2);
    assert.ok(Math.abs(pictureWidth / shown.height - 4 / 3) < (4 / 3) * 0.01);
    const rgbAt = (x, y) => shown.rgba.slice((y * shown.width + x) * 4, (y * shown.width + x) * 4 + 3);
    assert.deepEqual(rgbAt(left - 2, shown.height >> 1), [0, 0, 0]);
    assert.deepEqual(rgbAt(shown.width - left + 1, shown.height >> 1), [0, 0, 0]);
    // Where a page pixel and all its neighbours have one colour, the shown pixel
    // at its centre is exactly that colour.
    let checked = 0;
    for (let py = 5; py < 345; py += 7)
        for (let px = 5; px < 635; px += 11) {
            const number = picture.pixels[py * 640 + px];
            let plain = true;
            for (let dy = -1; dy <= 1; ++dy)
                for (let dx = -1; dx <= 1; ++dx) if (picture.pixels[(py + dy) * 640 + px + dx] !== number) plain = false;
            if (!plain) continue;
            const x = left + Math.floor(((px + 0.5) * pictureWidth) / 640);
            const y = Math.floor(((py + 0.5) * shown.height) / 350);
            assert.deepEqual(rgbAt(x, y), [...picture.palette.subarray(3 * number, 3 * number + 3)], `page pixel ${px}, ${py}`);
            ++checked;
        }
    assert.ok(checked > 1000, `${checked} pixels checked`);
    await page.close();
});

test("a page that embeds the recorder reaches it as frame.contentWindow.ega", async () => {
    const { page } = await open(`${served.url}index.html`);
    await page.setContent(`<iframe id="frame" src="${served.url}recorder.html?EGA_SPEED=max&EGA_KEYS=620:Esc" width="640" height="480"></iframe>`);
    const frame = await page.$("#frame");
    await page.waitForFunction(() => { const ega = document.getElementById("frame").contentWindow.ega; return ega && ega.exitStatus !== null; });
    assert.equal(await page.evaluate(() => document.getElementById("frame").contentWindow.ega.exitStatus), 0);
    const png = await page.evaluate(async () => Array.from(await document.getElementById("frame").contentWindow.ega.snapshot()));
    assertSamePicture(readIndexedPng(Buffer.from(png)), readIndexedPng(readFileSync(join(goldenFolder, "recorder-620-esc.png"))));
    assert.ok(frame);
    await page.close();
});

test("on the index page the program clicked last has the keys, and the page says which", async () => {
    const { page } = await open(`${served.url}index.html`);
    const recorder = page.frameLocator("iframe[title=recorder]"), viewer = page.frameLocator("iframe[title=viewer]");
    for (const title of ["recorder", "viewer"]) {
        const frame = page.frame({ url: new RegExp(`${title}\\.html`) });
        await frame.waitForFunction(() => ega.firstFrame !== null);
    }
    assert.match(await page.textContent("#keys-to"), /Click a program/);
    await viewer.locator("canvas").click();
    await page.waitForFunction(() => document.getElementById("keys-to").textContent === "The keys go to the viewer.");
    await recorder.locator("canvas").click();
    await page.waitForFunction(() => document.getElementById("keys-to").textContent === "The keys go to the recorder.");
    await page.keyboard.press("Escape");
    const recorderFrame = page.frame({ url: /recorder\.html/ }), viewerFrame = page.frame({ url: /viewer\.html/ });
    await recorderFrame.waitForFunction(() => ega.exitStatus === 0);
    assert.equal(await viewerFrame.evaluate(() => ega.exitStatus), null);
    await page.close();
});

test("the pages have their icons", async () => {
    for (const name of ["index", "recorder", "viewer"]) {
        const { page } = await open(`${served.url}${name}.html`);
        const icon = await page.evaluate(() => document.querySelector("link[rel=icon]").href);
        const response = await page.request.get(icon);
        assert.equal(response.status(), 200, icon);
        assert.equal((await response.body()).subarray(1, 4).toString("latin1"), "PNG");
        await page.close();
    }
});

test("a recording that reaches the page's limit ends there, is downloaded, and the run goes on", async () => {
    const page = await browser.newPage({ viewport: { width: 800, height: 640 } });
    await page.addInitScript(() => { window.egaRecordingLimit = 20000; });   // bytes
    const download = page.waitForEvent("download");
    await page.goto(`${served.url}recorder.html?EGA_SPEED=max&EGA_KEYS=1241:Esc&EGA_RECORD=long.gif`);
    const file = await download;
    assert.equal(file.suggestedFilename(), "long.gif");
    const gif = await downloaded(file);
    assert.equal(gif.subarray(0, 6).toString("latin1"), "GIF89a");
    assert.equal(gif[gif.length - 1], 0x3b, "the GIF's trailer");
    const whole = nativeRecording("recorder", "1241:Esc").length;
    assert.ok(gif.length >= 20000 && gif.length < whole - 10000, `${gif.length} bytes of the run's ${whole}`);
    assert.equal(await exitStatus(page), 0);
    // The whole run was made: its end is the native one.
    assertSamePicture(readIndexedPng(await snapshot(page)), native("recorder", "1241:Esc").picture);
    await page.close();
});
