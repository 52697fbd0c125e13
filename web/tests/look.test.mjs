// The crt look on the page against the native one: the recorder's chart after a
// sweep, drawn by the page at its canvas's size, within 2 levels a channel of
// the native picture of the same size from the same page.
//   SITE=build-web/site NATIVE=build-test/bin node --test web/tests/*.test.mjs
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launch, site, exitStatus } from "../browser.mjs";

const siteFolder = resolve(process.env.SITE || "build-web/site");
const nativeFolder = resolve(process.env.NATIVE || "build-test/bin");
const crtPicture = join(nativeFolder, "../tools/crt_picture/crt_picture");
const scratch = mkdtempSync(join(tmpdir(), "ega-web-look-"));

let browser, served;
before(async () => {
    browser = await launch();
    served = await site(siteFolder);
});
after(async () => {
    await browser?.close();
    served?.server.close();
    rmSync(scratch, { recursive: true, force: true });
});

// The recorder's chart after a sweep, drawn by the page in the crt look at a
// canvas tall enough for 2 canvas rows a page row, where the scanlines begin:
// the way the page drew it, and how far a channel is off the native picture.
async function crtPageAgainstNative(chromium, address) {
    assert.ok(existsSync(crtPicture), `no ${crtPicture}: build the tests first`);
    const snapshot = join(scratch, "chart.png");
    const run = spawnSync(join(nativeFolder, "recorder"), [], {
        encoding: "utf8", timeout: 60000,
        env: { ...process.env, EGA_DISPLAY: "headless", EGA_SPEED: "max", EGA_KEYS: "620:Esc", EGA_SNAPSHOT: snapshot },
    });
    assert.equal(run.status, 0, run.stderr);

    const page = await chromium.newPage({ viewport: { width: 1400, height: 1200 } });
    await page.goto(`${served.url}recorder.html?${address}`);
    assert.equal(await exitStatus(page), 0);
    // A frame for the last picture to be put on the canvas, then its pixels.
    const canvas = await page.evaluate(async () => {
        await new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(shown)));
        const element = document.querySelector("canvas");
        const data = element.getContext("2d").getImageData(0, 0, element.width, element.height).data;
        let text = "";
        for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return { width: element.width, height: element.height, bytes: btoa(text), way: ega.crtWay };
    });
    await page.close();
    assert.ok(canvas.height >= 700, `a canvas of ${canvas.width}×${canvas.height}`);

    const expectedPath = join(scratch, "expected.bgra");
    const made = spawnSync(crtPicture, [snapshot, expectedPath, String(canvas.width), String(canvas.height)],
        { encoding: "utf8", timeout: 60000 });
    assert.equal(made.status, 0, made.stderr);
    const expected = readFileSync(expectedPath);   // B, G, R, A
    const actual = Buffer.from(canvas.bytes, "base64");   // R, G, B, A
    assert.equal(actual.length, expected.length);
    let worst = 0, where = -1;
    for (let i = 0; i < actual.length; i += 4)
        for (const [a, e] of [[0, 2], [1, 1], [2, 0]]) {
            const off = Math.abs(actual[i + a] - expected[i + e]);
            if (off > worst) { worst = off; where = i / 4; }
        }
    // And it is the look, not the sharp picture: the scanlines make neighbouring rows differ.
    const row = canvas.width * 4, middle = (Math.floor(canvas.height / 2) * canvas.width + Math.floor(canvas.width / 2)) * 4;
    let differing = 0;
    for (let y = 0; y < 20; ++y) differing += actual[middle + y * row + 1] !== actual[middle + (y + 1) * row + 1];
    return { way: canvas.way, worst, at: `x ${where % canvas.width}, y ${Math.floor(where / canvas.width)}`, differing };
}

test("the recorder's page in the crt look is the native crt picture, within 2 levels", async () => {
    // This headless browser has no graphics card: the C++ way draws the look.
    const drawn = await crtPageAgainstNative(browser, "EGA_LOOK=crt&EGA_SPEED=max&EGA_KEYS=620:Esc");
    assert.equal(drawn.way, "c++");
    assert.ok(drawn.worst <= 2, `a channel ${drawn.worst} levels off at ${drawn.at}`);
    assert.ok(drawn.differing > 0, "no scanlines on the page");
});

test("the crt look drawn by WebGL is the native crt picture, within 2 levels", async () => {
    // A software renderer, taken as a card by EGA_GL=force.
    const software = await launch(["--use-angle=swiftshader", "--enable-unsafe-swiftshader"]);
    try {
        const drawn = await crtPageAgainstNative(software, "EGA_LOOK=crt&EGA_GL=force&EGA_SPEED=max&EGA_KEYS=620:Esc");
        assert.equal(drawn.way, "webgl");
        assert.ok(drawn.worst <= 2, `a channel ${drawn.worst} levels off at ${drawn.at}`);
        assert.ok(drawn.differing > 0, "no scanlines on the page");
    } finally {
        await software.close();
    }
});

test("Ctrl+F7 and the look button switch the page's look, and the status line says so", async () => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1200 } });
    await page.goto(`${served.url}recorder.html?EGA_KEYS=${encodeURIComponent("1000000:Esc")}`);
    await page.waitForFunction(() => ega.firstFrame !== null, null, { timeout: 30000 });
    const status = () => page.evaluate(() => document.getElementById("status").textContent);
    const says = (wanted) => page.waitForFunction((crt) => document.getElementById("status").textContent.includes(" · crt") === crt,
        wanted, { timeout: 10000 });
    await page.keyboard.press("Control+F7");
    await says(true);
    assert.equal(await page.evaluate(() => document.getElementById("look").textContent), "Sharp look", await status());
    await page.click("#look");
    await says(false);
    assert.equal(await page.evaluate(() => document.getElementById("look").textContent), "CRT look", await status());
    await page.keyboard.press("Escape");
    assert.equal(await exitStatus(page), 0);
    await page.close();
});
