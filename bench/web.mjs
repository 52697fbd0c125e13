// The web pages' figures in headless Chromium: download sizes, time to the first
// frame, the recorder's wipe and sweep at speed 1, and the browser's CPU while the
// recorder runs at speed 1 (all its processes, and renderer and GPU, from /proc) at 800×640 and 1920×1080, in both looks.
//   node bench/web.mjs [SITE]    (default build-web/site; CPU_SECONDS default 20, RUNS default 3;
//                                 CPU_ONLY=1 for the CPU figures alone)
import { readFileSync, readdirSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { join, resolve } from "node:path";
import { launch, site } from "../web/browser.mjs";

const folder = resolve(process.argv[2] || "build-web/site");
const cpuSeconds = Number(process.env.CPU_SECONDS || 20);
const runs = Number(process.env.RUNS || 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

for (const name of readdirSync(folder).filter((name) => /\.(js|wasm)$/.test(name)).sort()) {
    const bytes = readFileSync(join(folder, name));
    console.log(`${name.padEnd(14)} ${kib(bytes.length).padStart(10)}   gzipped ${kib(gzipSync(bytes, { level: 9 }).length).padStart(9)}`);
}

const browser = await launch();
const served = await site(folder);

// A run at speed 1 with `keys`: ms from navigation to the first frame, and from
// the first frame to the program's end.
async function timedRun(program, keys) {
    const page = await browser.newPage({ viewport: { width: 800, height: 640 } });
    await page.goto(`${served.url}${program}.html?EGA_KEYS=${encodeURIComponent(keys)}`);
    await page.waitForFunction(() => ega.exitStatus !== null, null, { timeout: 60000, polling: 5 });
    const { ended, firstFrame } = await page.evaluate(() => ({ ended: performance.now(), firstFrame: ega.firstFrame }));
    await page.close();
    return { firstFrame, toEnd: ended - firstFrame };
}

const wipe = [], sweep = [], viewerStart = [], viewerReveal = [];
for (let i = 0; i < (process.env.CPU_ONLY ? 0 : runs); ++i) {
    wipe.push(await timedRun("recorder", "1:Esc"));
    sweep.push(await timedRun("recorder", "620:Esc"));
    viewerStart.push((await timedRun("viewer", "Esc")).toEnd);
    viewerReveal.push((await timedRun("viewer", "G 2:Esc")).toEnd);
}
if (!process.env.CPU_ONLY) {
const wipeMs = median(wipe.map((run) => run.toEnd));
console.log(`time to the first frame (recorder, from navigation): ${median(wipe.map((run) => run.firstFrame)).toFixed(0)} ms`);
console.log(`recorder wipe (first frame to the end of 1:Esc):      ${wipeMs.toFixed(0)} ms   (about 1500 natively)`);
console.log(`recorder sweep (620:Esc less 1:Esc):                  ${(median(sweep.map((run) => run.toEnd)) - wipeMs).toFixed(0)} ms   (about 7500 natively)`);
console.log(`viewer reveal (G 2:Esc less Esc):                     ${(median(viewerReveal) - median(viewerStart)).toFixed(0)} ms`);
}

// CPU ticks of the browser started here (this process's descendants: other
// browsers on the machine are not counted): all its processes, and its renderer
// and GPU processes alone.
function browserTicks(ancestor) {
    const parent = new Map(), ticks = new Map(), renderOrGpu = new Set();
    for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
        try {
            const fields = readFileSync(`/proc/${pid}/stat`, "latin1").split(") ")[1].split(" ");
            parent.set(pid, fields[1]);
            ticks.set(pid, Number(fields[11]) + Number(fields[12]));   // utime, stime
            if (/--type=(renderer|gpu-process)/.test(readFileSync(`/proc/${pid}/cmdline`, "latin1"))) renderOrGpu.add(pid);
        } catch { /* gone meanwhile */ }
    }
    const descends = (pid) => {
        for (let p = parent.get(pid); p && p !== "0"; p = parent.get(p)) if (p === ancestor) return true;
        return false;
    };
    let all = 0, rendererAndGpu = 0;
    for (const [pid, count] of ticks) {
        if (!descends(pid)) continue;
        all += count;
        if (renderOrGpu.has(pid)) rendererAndGpu += count;
    }
    return { all, rendererAndGpu };
}

// The recorder at speed 1 in a page of `width` × `height`, past its start, in `look`.
async function cpuAt(width, height, look = "sharp") {
    const page = await browser.newPage({ viewport: { width, height } });
    await page.goto(`${served.url}recorder.html?EGA_LOOK=${look}`);
    await page.waitForFunction(() => ega.firstFrame !== null);
    await page.waitForTimeout(2000);   // past the start
    const self = String(process.pid);
    const before = browserTicks(self);
    const start = performance.now();
    await page.waitForTimeout(cpuSeconds * 1000);
    const seconds = (performance.now() - start) / 1000;
    const after = browserTicks(self);
    const percent = (field) => ((after[field] - before[field]) / 100 / seconds * 100).toFixed(1);   // USER_HZ 100
    console.log(`browser CPU, recorder at speed 1, ${look} look, over ${cpuSeconds} s at ${width}×${height}: ` +
                `${percent("all")} % of a core for all processes, ${percent("rendererAndGpu")} % for renderer and GPU   (target <= 5 for all at 800×640)`);
    await page.close();
}

for (const look of ["sharp", "crt"]) {
    await cpuAt(800, 640, look);
    await cpuAt(1920, 1080, look);
}
await browser.close();
served.server.close();
