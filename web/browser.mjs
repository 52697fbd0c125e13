// The system's Chromium, headless, driven by playwright-core (no browser of its own),
// and the site served beside it: shared by the web tests and benchmarks.
import { chromium } from "playwright-core";
import { existsSync } from "node:fs";
import { serve } from "./serve.mjs";

export const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";

// `extra`: more of Chromium's switches.
export async function launch(extra = []) {
    if (!existsSync(chromiumPath)) throw new Error(`no Chromium at ${chromiumPath} (./dev installs Debian's)`);
    // Root may not use Chromium's sandbox; anyone else keeps it.
    const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
    return chromium.launch({ executablePath: chromiumPath, headless: true, args: [...args, ...extra] });
}

// The site on a free port of 127.0.0.1: { server, url }.
export async function site(folder) {
    const server = await serve(folder, 0);
    return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// Waits for the page's program to end; its exit status.
export async function exitStatus(page, timeout = 30000) {
    await page.waitForFunction(() => typeof ega !== "undefined" && ega.exitStatus !== null, null, { timeout, polling: 50 });
    return page.evaluate(() => ega.exitStatus);
}

// ega.snapshot() as bytes in node.
export async function snapshot(page) {
    const bytes = await page.evaluate(async () => { const png = await ega.snapshot(); return png && Array.from(png); });
    return bytes && Buffer.from(bytes);
}
