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
import { readIndexedPng, rgbaPng } from "../png.mjs";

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
    await page.close();
});

test("an image dropped on the viewer shows as `planes make` would make it", async () => {
    // Bands of colour and a gradient: dithered, so every step of the conversion shows.
    const image = rgbaPng(160, 100, (x, y) => [(x * 255) / 159, (y * 255) / 99, x < 80 ? 40 : 220]);
    const imagePath = join(scratch, "dropped.png");
    writeFileSync(imagePath, image);
    const made = mkdtempSync(join(scratch, "made-"));
    const make = spawnSync(join(nativeFolder, "planes"), ["make", imagePath, join(made, "demo")], { encoding: "utf8" });
    assert.equal(make.status, 0, make.stderr);
    const expected = native("viewer", "G 2:Esc", made);

    const { page, errors } = await open(`${served.url}viewer.html?EGA_SPEED=max&EGA_KEYS=G%202:Esc`);
    assert.equal(await exitStatus(page), 0);   // the demo set, shown and ended
    await page.evaluate(async (bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], "dropped.png", { type: "image/png" }));
        document.getElementById("screen").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    }, Array.from(image));
    await page.waitForFunction(() => ega.runs === 2);
    assert.equal(await exitStatus(page), 0);
    assertSamePicture(readIndexedPng(await snapshot(page)), expected.picture);
    assert.deepEqual(errors, []);
    await page.close();
});
