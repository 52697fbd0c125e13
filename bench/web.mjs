// The web pages' figures in headless Chromium: download sizes, time to the first
// frame, the recorder's wipe and sweep at speed 1, and the browser's CPU while the
// recorder runs at speed 1 (all its processes, and renderer and GPU, from /proc) at 800×640 and 1920×1080, in both looks,
// with the frames a second the page made, beside the browser's floor: a bare page making frames.
//   node bench/web.mjs [SITE]    (default build-web/site; CPU_SECONDS default 20, RUNS default 3;
//                                 CPU_ONLY=1 for the CPU figures alone; GPU_ESTIMATE=1 for the crt
//                                 shader's cost beside a graphics card, below)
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
// browsers on the machine are not counted): all its processes, its renderer and
// GPU processes alone, and the GPU process's SwiftShader workers (marl's
// threads, named Thread<NN>), which rasterise where a graphics card would.
function browserTicks(ancestor) {
    const parent = new Map(), ticks = new Map(), rasteriserTicks = new Map(), renderOrGpu = new Set();
    const threadTicks = (stat) => {
        const fields = stat.slice(stat.lastIndexOf(") ") + 2).split(" ");
        return Number(fields[11]) + Number(fields[12]);   // utime, stime
    };
    for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
        try {
            const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
            parent.set(pid, stat.slice(stat.lastIndexOf(") ") + 2).split(" ")[1]);
            ticks.set(pid, threadTicks(stat));
            const type = readFileSync(`/proc/${pid}/cmdline`, "latin1").match(/--type=(renderer|gpu-process)/);
            if (!type) continue;
            renderOrGpu.add(pid);
            if (type[1] !== "gpu-process") continue;
            let workers = 0;
            for (const thread of readdirSync(`/proc/${pid}/task`)) {
                try {
                    if (!/^Thread<\d+>$/.test(readFileSync(`/proc/${pid}/task/${thread}/comm`, "latin1").trim())) continue;
                    workers += threadTicks(readFileSync(`/proc/${pid}/task/${thread}/stat`, "latin1"));
                } catch { /* ended meanwhile */ }
            }
            rasteriserTicks.set(pid, workers);
        } catch { /* gone meanwhile */ }
    }
    const descends = (pid) => {
        for (let p = parent.get(pid); p && p !== "0"; p = parent.get(p)) if (p === ancestor) return true;
        return false;
    };
    let all = 0, rendererAndGpu = 0, rasteriser = 0;
    for (const [pid, count] of ticks) {
        if (!descends(pid)) continue;
        all += count;
        if (renderOrGpu.has(pid)) rendererAndGpu += count;
        rasteriser += rasteriserTicks.get(pid) || 0;
    }
    return { all, rendererAndGpu, rasteriser };
}

// The recorder at speed 1 in a page of `width` × `height` of `chromium`, past its
// start, in `look` (`extra`: more of the address): the CPU of each kind of
// browserTicks, in % of a core, and the frames a second the page made.
async function cpuAt(chromium, width, height, look, extra = "") {
    return cpuOf(chromium, width, height, async (page) => {
        await page.goto(`${served.url}recorder.html?EGA_LOOK=${look}${extra}`);
        await page.waitForFunction(() => ega.firstFrame !== null);
    });
}

// The CPU of a page that `open` sets up, as cpuAt gives it, from 2 s after.
async function cpuOf(chromium, width, height, open) {
    const page = await chromium.newPage({ viewport: { width, height } });
    await open(page);
    await page.waitForTimeout(2000);   // past the start
    const self = String(process.pid);
    const before = browserTicks(self), framesBefore = await page.evaluate(() => ega.frames);
    const start = performance.now();
    await page.waitForTimeout(cpuSeconds * 1000);
    const seconds = (performance.now() - start) / 1000;
    const after = browserTicks(self), framesAfter = await page.evaluate(() => ega.frames);
    const way = await page.evaluate(() => ega.crtWay);
    await page.close();
    const percent = {};
    for (const field of Object.keys(after)) percent[field] = (after[field] - before[field]) / 100 / seconds * 100;   // USER_HZ 100
    return { ...percent, framesPerSecond: (framesAfter - framesBefore) / seconds, way };
}

// The browser's own floor: a bare page whose one canvas gets 8×8 new pixels at
// `framesPerSecond`, with nothing else to run. Each such frame costs the browser the
// same, whatever the page does: this is what any page making these frames pays.
async function cpuOfBareFrames(framesPerSecond) {
    return cpuOf(browser, 800, 640, (page) => page.setContent(`<body style="margin:0"><canvas></canvas><script>
        const canvas = document.querySelector("canvas");
        canvas.width = 800; canvas.height = 600;
        const context = canvas.getContext("2d", { alpha: false, desynchronized: true });
        const pixels = new ImageData(8, 8);
        pixels.data.fill(255);
        window.ega = { frames: 0 };
        setInterval(() => { context.putImageData(pixels, (ega.frames * 7) % 780, 300); ega.frames += 1; }, ${1000 / framesPerSecond});
        </script></body>`));
}

for (const framesPerSecond of [10, 15, 30]) {
    const cpu = await cpuOfBareFrames(framesPerSecond);
    console.log(`browser CPU, a bare canvas page at ${framesPerSecond} frames a second, over ${cpuSeconds} s at 800×640: ` +
                `${cpu.all.toFixed(1)} % of a core for all processes, ${cpu.rendererAndGpu.toFixed(1)} % for renderer and GPU, ` +
                `${cpu.framesPerSecond.toFixed(1)} frames a second   (the floor of any page making these frames)`);
}
for (const look of ["sharp", "crt"])
    for (const [width, height] of [[800, 640], [1920, 1080]]) {
        const cpu = await cpuAt(browser, width, height, look);
        console.log(`browser CPU, recorder at speed 1, ${look} look, over ${cpuSeconds} s at ${width}×${height}: ` +
                    `${cpu.all.toFixed(1)} % of a core for all processes, ${cpu.rendererAndGpu.toFixed(1)} % for renderer and GPU, ` +
                    `${cpu.framesPerSecond.toFixed(1)} frames a second   (target <= 5 for all at 800×640)`);
    }
await browser.close();

// GPU_ESTIMATE=1: what the crt look's shader would leave on the CPU beside a
// graphics card. This machine has none, so Chromium is made to take SwiftShader
// for one: then the canvas, the compositor and the crt shader (EGA_GL=force) all
// draw on SwiftShader's worker threads, which stand for the card; what the other
// threads do (the page, command encoding and decoding, compositing, IPC) stays on
// the CPU beside a real card too. SwiftShader takes many cores while it runs the shader.
if (process.env.GPU_ESTIMATE) {
    const software = await launch(["--use-angle=swiftshader", "--enable-unsafe-swiftshader"]);
    for (const [width, height] of [[800, 640], [1920, 1080]]) {
        const sharp = await cpuAt(software, width, height, "sharp");
        const crt = await cpuAt(software, width, height, "crt", "&EGA_GL=force");
        if (crt.way !== "webgl") throw new Error(`the crt look was drawn by ${crt.way}, not by the shader`);
        // While SwiftShader runs the shader it falls behind and the page makes fewer
        // frames: the cost a frame is the fair comparison, at the frames a second
        // the page makes when the card keeps up (the same for both looks).
        const beside = (cpu) => cpu.all - cpu.rasteriser;
        const perFrame = (cpu) => beside(cpu) * 10 / cpu.framesPerSecond;   // ms of CPU a frame
        const line = (look, cpu) => `  ${look}: ${beside(cpu).toFixed(1)} % of a core beside the card, ` +
            `${perFrame(cpu).toFixed(2)} ms a frame at ${cpu.framesPerSecond.toFixed(1)} frames a second ` +
            `(${cpu.all.toFixed(1)} % in all, ${cpu.rasteriser.toFixed(1)} % on SwiftShader's workers)`;
        console.log(`crt look by the shader against sharp, SwiftShader taken as a graphics card, over ${cpuSeconds} s at ${width}×${height}:`);
        console.log(line("sharp", sharp));
        console.log(line("crt  ", crt));
        console.log(`  crt / sharp beside the card: ${(perFrame(crt) / perFrame(sharp)).toFixed(2)} a frame, ` +
                    `${(beside(crt) / beside(sharp)).toFixed(2)} as measured   (target <= 2)`);
    }
    await software.close();
}
served.server.close();
