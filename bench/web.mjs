// CPU ticks of the renderer and GPU processes of the browser started here (this
// process's descendants: other browsers on the machine are not counted).
function rendererAndGpuTicks(ancestor) {
    const parent = new Map(), ticks = new Map(), counted = new Set();
    for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
        try {
            const fields = readFileSync(`/proc/${pid}/stat`, "latin1").split(") ")[1].split(" ");
            parent.set(pid, fields[1]);
            ticks.set(pid, Number(fields[11]) + Number(fields[12]));   // utime, stime
            if (/--type=(renderer|gpu-process)/.test(readFileSync(`/proc/${pid}/cmdline`, "latin1"))) counted.add(pid);
        } catch { /* gone meanwhile */ }
    }
    const descends = (pid) => { for (let p = pid; p && p !== "0"; p = parent.get(p)) if (p === ancestor) return true; return false; };
    let sum = 0;
    for (const pid of counted) if (descends(pid)) sum += ticks.get(pid);
    return sum;
}

const page = await browser.newPage({ viewport: { width: 800, height: 640 } });
await page.goto(`${served.url}recorder.html`);
await page.waitForFunction(() => ega.firstFrame !== null);
await page.waitForTimeout(2000);   // past the start
const self = String(process.pid);
const before = rendererAndGpuTicks(self);
const start = performance.now();
await page.waitForTimeout(cpuSeconds * 1000);
const seconds = (performance.now() - start) / 1000;
const cpu = (rendererAndGpuTicks(self) - before) / 100 / seconds;   // USER_HZ is 100 on Linux
console.log(`browser CPU, renderer and GPU, recorder at speed 1 over ${cpuSeconds} s: ${(cpu * 100).toFixed(1)} % of a core   (target <= 15)`);
await page.close();
await browser.close();
served.server.close();
