// The page's side of the web display (host/display/page/page.cpp): the canvas, the keyboard
// and buttons, the settings from the address, and the run's end. For tests and
// scripts, and pages that embed this one (frame.contentWindow.ega): window.ega,
// with exitStatus (null while the program runs), snapshot() and speed.
"use strict";

window.ega = (() => {
    const program = document.body.dataset.program;
    const screen = document.getElementById("screen");
    const canvas = document.getElementById("canvas");
    // Desynchronized: the canvas goes to the screen without waiting for the rest of
    // the page to be composited, which costs the browser about a third less at speed 1.
    const context = canvas.getContext("2d", { alpha: false, desynchronized: true });
    const statusLine = document.getElementById("status");
    const reportBox = document.getElementById("report");
    const againButton = document.getElementById("again");
    const recordButton = document.getElementById("record");
    const pauseButton = document.getElementById("pause");
    const lookButton = document.getElementById("look");

    // Only the settings that mean something on a page.
    const query = new URLSearchParams(location.search);
    const settings = {};
    for (const name of ["EGA_SPEED", "EGA_KEYS", "EGA_RECORD", "EGA_LOOK"]) if (query.has(name)) settings[name] = query.get(name);

    const page = {
        exitStatus: null,   // the program's exit status once it has ended
        report: "",         // what it wrote on standard error
        firstFrame: null,   // performance.now() when the first picture was drawn
        runs: 0,            // how many runs were started
        crtWay: null,       // what draws the crt look: "webgl", "c++", or null before it is first drawn
        frames: 0,          // the pictures put on the canvas: each one is a frame the browser makes and shows
        snapshot,
        // The speed now: a factor, or "max"; null before the program has set it.
        get speed() {
            if (instance && instance._web_speed) speedNow = instance._web_speed();
            return speedNow === null ? null : speedNow || "max";
        },
    };

    let instance = null;   // the running program's module
    let finished = null;   // the module of the run that ended: it draws the last picture at each new size
    let speedNow = null;   // the speed as last known (0: max)
    let events = [];
    let wake = null;       // ends the current sleep early
    let lastPage = null;   // the visible page as the program ended
    let imageData = null;
    let deviceSize = null; // the canvas's box in device pixels; null: to be measured
    let putSinceWake = false;
    let wantFullscreen = false;

    // A yield to the browser that setTimeout's 4 ms clamp does not slow down.
    const channel = new MessageChannel();
    const yielded = [];
    channel.port1.onmessage = () => yielded.shift()();
    const yieldNow = (then) => { yielded.push(then); channel.port2.postMessage(0); };

    function push(event) {
        if (!instance) return;
        events.push(event);
        if (!wake) return;
        // The program runs on inside wake(), and may end there: its exit() unwinds
        // as ExitStatus to here, not to the caller's own error handling.
        try {
            wake();
        } catch (error) {
            if (error.name !== "ExitStatus") throw error;
        }
    }

    // ---- The crt look on the graphics card -----------------------------------
    // Where WebGL2 runs on a real graphics card, the page draws the crt look with
    // a fragment shader worked in the same whole numbers as the C++ way
    // (host/display/picture_crt.cpp), from the page's colour numbers and palette;
    // elsewhere (a software renderer, too small a texture) the C++ way draws it.
    // EGA_GL=force in the address skips the card check: for tests, whose headless
    // browser renders in software.

    const fullLight = 4095;
    // A level 0…255 in linear light, through the monitor's gamma of 2.2.
    const levelLight = Array.from({ length: 256 }, (_, level) => Math.round(fullLight * (level / 255) ** 2.2));
    // The scanline level, −16…16, at 64 places down a page row.
    const scanlineLevels = Array.from({ length: 64 }, (_, i) => Math.round(16 * Math.cos(2 * Math.PI * ((i + 0.5) / 64 - 3 / 8))));

    // For each scanline level −16…16 and whether the column's channel is its
    // own (row (level + 16)·2 + own): the level shown for each light 0…4095.
    function shownLevels() {
        const levels = new Uint8Array(fullLight + 1);
        for (let light = 0, level = 0; light <= fullLight; ++light) {
            while (level < 255 && levelLight[level + 1] - light < light - levelLight[level]) ++level;
            levels[light] = level;
        }
        const table = new Uint8Array(66 * (fullLight + 1));
        const divisor = 256 * fullLight;
        for (let scanline = -16; scanline <= 16; ++scanline)
            for (let own = 0; own < 2; ++own) {
                const k = 8 * scanline + (own ? 64 : -32);
                const row = ((scanline + 16) * 2 + own) * (fullLight + 1);
                for (let light = 0; light <= fullLight; ++light) {
                    const change = light * (fullLight - light) * k;
                    const rounded = Math.sign(change) * Math.floor((Math.abs(change) + divisor / 2) / divisor);
                    table[row + light] = levels[Math.min(fullLight, Math.max(0, light + rounded))];
                }
            }
        return table;
    }

    const crtShader = `#version 300 es
precision highp float;
precision highp int;
precision highp usampler2D;
uniform usampler2D numbers;   // the page's colour numbers, 640×350
uniform usampler2D shown;     // the shown levels, 4096 × 66
uniform ivec3 linear[16];     // the palette in linear light
uniform int scanlineLevels[64];
uniform ivec4 picture;        // the picture's x, y, width, height on the canvas
uniform int across;           // the sharp picture's multiple of the page's width
uniform int canvasHeight;
uniform bool scanlines;
uniform vec3 border;
out vec4 colour;

ivec3 lightAt(int x, int y) {
    return linear[texelFetch(numbers, ivec2(clamp(x, 0, 639), clamp(y, 0, 349)), 0).r];
}
// Page pixel x of row y after the glow: 3/4 its own light, 1/4 the blur about it.
ivec3 glowed(int x, int y) {
    ivec3 blur = ivec3(0);
    const int weights[5] = int[5](1, 4, 6, 4, 1);
    for (int i = 0; i < 5; ++i) {
        int at = clamp(x + i - 2, 0, 639);
        ivec3 down = (lightAt(at, y - 1) + 2 * lightAt(at, y) + lightAt(at, y + 1) + 2) >> 2;
        blur += weights[i] * down;
    }
    return (3 * lightAt(x, y) + (blur >> 4) + 2) >> 2;
}
void main() {
    int px = int(gl_FragCoord.x), py = canvasHeight - 1 - int(gl_FragCoord.y);
    int j = px - picture.x, r = py - picture.y;
    if (j < 0 || r < 0 || j >= picture.z || r >= picture.w) {
        colour = vec4(border, 1.0);
        return;
    }
    // The column's tap, as the sharp picture is scaled smoothly.
    int sharp = 640 * across, unit = 2 * picture.z;
    int position = (2 * j + 1) * sharp - picture.z;
    int pixel = position / unit, fraction = position % unit;
    if (position < 0) pixel = fraction = 0;
    if (pixel >= sharp - 1) { pixel = sharp - 1; fraction = 0; }
    int from = pixel / across, blend = 0;
    if ((pixel + 1) / across != from) blend = (fraction * 64 + picture.z) / unit;
    if (blend == 64) { from += 1; blend = 0; }
    // The page row the picture row's centre lies in, and where in it.
    int rowPosition = (2 * r + 1) * 350, rowUnit = 2 * picture.w;
    int y = rowPosition / rowUnit;
    int scanline = scanlines ? scanlineLevels[rowPosition % rowUnit * 64 / rowUnit] : 0;
    ivec3 light = (glowed(from, y) * (64 - blend) + glowed(min(from + 1, 639), y) * blend + 32) >> 6;
    int own = j % 3;
    uvec3 level;
    for (int c = 0; c < 3; ++c)
        level[c] = texelFetch(shown, ivec2(light[c], (scanline + 16) * 2 + (c == own ? 1 : 0)), 0).r;
    colour = vec4(vec3(level) / 255.0, 1.0);
}`;

    const softwareRenderer = /swiftshader|llvmpipe|softpipe|lavapipe|software/i;
    let gpu;   // undefined: not yet tried; null: no card to draw with; else its state
    function gpuState() {
        if (gpu !== undefined) return gpu;
        gpu = null;
        page.crtWay = "c++";
        const glCanvas = document.createElement("canvas");
        const force = query.get("EGA_GL") === "force";
        const gl = glCanvas.getContext("webgl2", { failIfMajorPerformanceCaveat: !force, alpha: false, antialias: false });
        if (!gl || gl.getParameter(gl.MAX_TEXTURE_SIZE) < fullLight + 1) return gpu;
        // This browser's software fallback passes the caveat check: its renderer's
        // name tells it apart.
        const named = gl.getExtension("WEBGL_debug_renderer_info");
        if (!force && softwareRenderer.test(gl.getParameter(named ? named.UNMASKED_RENDERER_WEBGL : gl.RENDERER))) return gpu;
        const compile = (type, source) => {
            const shader = gl.createShader(type);
            gl.shaderSource(shader, source);
            gl.compileShader(shader);
            if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) console.error(gl.getShaderInfoLog(shader));
            return shader;
        };
        const program = gl.createProgram();
        gl.attachShader(program, compile(gl.VERTEX_SHADER,
            "#version 300 es\nvoid main() { gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0, 0.0, 1.0); }"));
        gl.attachShader(program, compile(gl.FRAGMENT_SHADER, crtShader));
        gl.linkProgram(program);
        if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
            console.error(gl.getProgramInfoLog(program));
            return gpu;
        }
        gl.useProgram(program);
        const texture = (unit, width, height, bytes) => {
            gl.activeTexture(gl.TEXTURE0 + unit);
            const made = gl.createTexture();
            gl.bindTexture(gl.TEXTURE_2D, made);
            for (const name of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, name, gl.NEAREST);
            gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8UI, width, height, 0, gl.RED_INTEGER, gl.UNSIGNED_BYTE, bytes);
            return made;
        };
        gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
        const where = (name) => gl.getUniformLocation(program, name);
        texture(1, fullLight + 1, 66, shownLevels());
        gl.uniform1i(where("shown"), 1);
        texture(0, 640, 350, null);
        gl.uniform1i(where("numbers"), 0);
        gl.uniform1iv(where("scanlineLevels"), scanlineLevels);
        gpu = { gl, glCanvas, where };
        page.crtWay = "webgl";
        return gpu;
    }

    function gpuDraw(heap, numbers, palette, border, width, height, x, y, w, h, across) {
        const { gl, glCanvas, where } = gpu;
        if (glCanvas.width !== width || glCanvas.height !== height) {
            glCanvas.width = width;
            glCanvas.height = height;
        }
        gl.viewport(0, 0, width, height);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 640, 350, gl.RED_INTEGER, gl.UNSIGNED_BYTE, heap.subarray(numbers, numbers + 640 * 350));
        const linear = [];
        for (let i = 0; i < 48; ++i) linear.push(levelLight[heap[palette + i]]);
        gl.uniform3iv(where("linear"), linear);
        gl.uniform4i(where("picture"), x, y, w, h);
        gl.uniform1i(where("across"), across);
        gl.uniform1i(where("canvasHeight"), height);
        // No scanlines below 2 canvas rows a page row, where they would only darken.
        gl.uniform1i(where("scanlines"), h >= 700 ? 1 : 0);
        gl.uniform3f(where("border"), (border >> 16 & 255) / 255, (border >> 8 & 255) / 255, (border & 255) / 255);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
        context.drawImage(glCanvas, 0, 0);
        page.frames += 1;
        if (page.firstFrame === null) page.firstFrame = performance.now();
    }

    // ---- What host/display/page/page.cpp calls ------------------------------

    const display = {
        canvasSize() {
            // Measured once and then kept up to date by the resize observer: asking
            // for the box at every frame would make the browser lay the page out.
            if (!deviceSize) {
                const ratio = window.devicePixelRatio || 1;
                const box = canvas.getBoundingClientRect();
                deviceSize = [Math.round(box.width * ratio), Math.round(box.height * ratio)];
            }
            const [width, height] = deviceSize.map((size) => Math.max(1, size));
            if (canvas.width !== width || canvas.height !== height) {
                canvas.width = width;
                canvas.height = height;
            }
            return [width, height];
        },
        put(heap, pointer, width, height, x, y, w, h) {
            if (!imageData || imageData.data.buffer !== heap.buffer || imageData.data.byteOffset !== pointer ||
                imageData.width !== width || imageData.height !== height)
                imageData = new ImageData(new Uint8ClampedArray(heap.buffer, pointer, width * height * 4), width, height);
            context.putImageData(imageData, 0, 0, x, y, w, h);
            if (!putSinceWake) page.frames += 1;
            putSinceWake = true;
            if (page.firstFrame === null) page.firstFrame = performance.now();
        },
        gpuCrt() { return gpuState() !== null; },
        gpuDraw,
        fullscreen(on) {
            wantFullscreen = on;
            if (on && !document.fullscreenElement) screen.requestFullscreen().catch(() => {});
            if (!on && document.fullscreenElement) document.exitFullscreen().catch(() => {});
        },
        nextEvent() { return events.shift() || null; },
        eventsWaiting() { return events.length > 0; },
        sleep(milliseconds, wakeUp) {
            // The browser makes the frame of what was put since the last wake-up when the run gives it its turn.
            putSinceWake = false;
            let timer = null;
            // Once only, and only while this is the sleep going on: a sleep ended
            // early by an event still has its yield or timer to come, which must
            // not cut the next sleep short.
            const finish = () => {
                if (wake !== finish) return;
                wake = null;
                clearTimeout(timer);
                wakeUp();
            };
            wake = finish;
            // Only a wait of nothing is a bare yield: a short wait as a yield would
            // come back at once and be asked for again, spinning until it is over.
            if (events.length || milliseconds <= 0) yieldNow(finish);
            else timer = setTimeout(finish, milliseconds);
        },
        savePng(name, pixels, palette) {
            encodePng(pixels, palette).then((png) => download(name.replace(/\.png$/, "-raw.png"), png));
            canvas.toBlob((shown) => download(name, shown));
        },
        keepPage(pixels, palette) { lastPage = { pixels, palette }; },
        // The host's title (the program, then what it is doing) as the status line.
        status(title, speed) {
            speedNow = speed;
            const doing = title.slice(program.length).split(" - ").filter((part) => part !== "");
            const paused = doing[0] === "paused";
            if (paused) doing.shift();
            if (doing[0] && doing[0].startsWith("speed ")) doing.shift();
            const recording = doing.includes("recording"), crt = doing.includes("crt");
            statusLine.textContent = [paused ? "paused" : "running", `speed ${speed || "max"}`, ...doing].join(" · ");
            pauseButton.textContent = paused ? "Go on" : "Pause";
            recordButton.textContent = recording ? "Stop recording" : "Record";
            lookButton.textContent = crt ? "Sharp look" : "CRT look";
        },
        download(name, bytes, type) { download(name, new Blob([bytes], { type })); },
        // The most a recording may take on this page, in bytes.
        recordingLimit() { return window.egaRecordingLimit || 100e6; },
    };

    // ---- Starting and ending ------------------------------------------------

    let files = {};          // name → bytes, put in the program's current folder before it starts
    let restart = false;     // start again once this run has ended

    function start() {
        page.exitStatus = null;
        page.report = "";
        page.firstFrame = null;
        page.runs += 1;
        lastPage = null;
        events = [];
        imageData = null;
        reportBox.hidden = true;
        againButton.hidden = true;
        statusLine.textContent = "running";
        const report = [];
        // The object handed in is the module itself, running from the start.
        instance = {
            ega: display,
            print: (line) => console.log(line),
            printErr: (line) => { report.push(line); console.error(line); },
            preRun: [(module) => {
                Object.assign(module.ENV, settings);
                for (const [name, bytes] of Object.entries(files)) module.FS.writeFile(name, bytes);
            }],
            onExit: (status) => ended(status, report.join("\n")),
            onAbort: (what) => ended(2, report.concat(`${program} failed in the browser: ${what}`).join("\n")),
        };
        finished = null;
        speedNow = null;
        createProgram(instance);
        // In a page of several programs the one clicked last has the keys.
        if (document.hasFocus()) canvas.focus();
    }

    function ended(status, report) {
        if (page.exitStatus !== null) return;
        finished = instance;
        instance = null;
        wake = null;
        page.report = report;
        page.exitStatus = status;
        // An error stop's report over the foot of the picture, never beside it;
        // a normal end's last word (a recording saved) on the status line.
        const lines = report === "" ? [] : report.split("\n");
        statusLine.textContent = [`ended with exit status ${status}`, ...(status === 0 ? lines.slice(-1) : [])].join(" · ");
        reportBox.textContent = report;
        reportBox.hidden = status === 0 || report === "";
        againButton.hidden = false;
        if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
        if (restart) {
            restart = false;
            start();
        }
    }

    // ---- The snapshot: the visible page as the host's snapshot PNG ---------

    async function snapshot() {
        let pixels, palette;
        if (instance) {
            if (!instance._web_graphics || !instance._web_graphics()) return null;
            const at = instance._web_visible_page();
            pixels = instance.HEAPU8.slice(at, at + 640 * 350);
            palette = instance.HEAPU8.slice(at + 640 * 350, at + 640 * 350 + 48);
        } else if (lastPage) {
            ({ pixels, palette } = lastPage);
        } else {
            return null;
        }
        return encodePng(pixels, palette);
    }

    const crcTable = Array.from({ length: 256 }, (_, n) => {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        return c >>> 0;
    });
    function crc32(bytes) {
        let c = 0xffffffff;
        for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
        return (c ^ 0xffffffff) >>> 0;
    }
    function chunk(type, data) {
        const out = new Uint8Array(12 + data.length);
        const view = new DataView(out.buffer);
        view.setUint32(0, data.length);
        for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
        out.set(data, 8);
        view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
        return out;
    }
    // Indexed colour at 8 bits, the 16-entry palette, and pHYs 48 by 35 for the
    // 4:3 shape; the deflate is the browser's own.
    async function encodePng(pixels, palette) {
        const header = new Uint8Array(13);
        const headerView = new DataView(header.buffer);
        headerView.setUint32(0, 640);
        headerView.setUint32(4, 350);
        header.set([8, 3, 0, 0, 0], 8);
        const aspect = new Uint8Array(9);
        const aspectView = new DataView(aspect.buffer);
        aspectView.setUint32(0, 48);
        aspectView.setUint32(4, 35);
        const rows = new Uint8Array(350 * 641);
        for (let y = 0; y < 350; ++y) rows.set(pixels.subarray(y * 640, y * 640 + 640), y * 641 + 1);
        const deflated = new Uint8Array(
            await new Response(new Blob([rows]).stream().pipeThrough(new CompressionStream("deflate"))).arrayBuffer());
        const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
            chunk("PLTE", palette), chunk("pHYs", aspect), chunk("IDAT", deflated), chunk("IEND", new Uint8Array(0))];
        const png = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
        let at = 0;
        for (const part of parts) { png.set(part, at); at += part.length; }
        return png;
    }

    function download(name, bytes) {
        const link = document.createElement("a");
        link.href = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type: "image/png" }));
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }

    // ---- The keyboard and the buttons ---------------------------------------

    // The host's keys, as in the window: the command each gives.
    function hostCommand(event) {
        const ctrlOnly = event.ctrlKey && !event.altKey;
        if (event.altKey && !event.ctrlKey && (event.code === "Enter" || event.code === "NumpadEnter")) return "fullscreen";
        if (ctrlOnly && event.code === "F5") return event.shiftKey ? "record" : "screenshot";
        if (ctrlOnly && event.code === "F12") return "faster";
        if (ctrlOnly && event.code === "F11") return "slower";
        if (ctrlOnly && event.code === "F10") return "startingSpeed";
        if (ctrlOnly && event.code === "F7") return "look";
        if ((event.code === "Pause" && !event.ctrlKey) || (event.altKey && !event.ctrlKey && event.code === "KeyP")) return "pause";
        return null;
    }

    // What the browser keeps for itself: reloading, closing, its own tools.
    function browserKeeps(event) {
        if (event.metaKey || event.code === "F11" || event.code === "F12") return true;
        return event.ctrlKey && !event.altKey && ["KeyR", "KeyW", "KeyT", "KeyN", "KeyQ", "KeyL", "Tab",
            "PageUp", "PageDown", "Minus", "Equal", "Digit0"].includes(event.code);
    }

    window.addEventListener("keydown", (event) => {
        if (!instance || event.target instanceof HTMLInputElement) return;
        const modifiers = { shift: event.shiftKey, ctrl: event.ctrlKey, alt: event.altKey,
            caps: event.getModifierState("CapsLock"), num: event.getModifierState("NumLock"), repeat: event.repeat };
        const command = hostCommand(event);
        if (command) {
            event.preventDefault();
            // Held down, a command is given once.
            if (!event.repeat) push({ kind: 2, command });
            return;
        }
        if (browserKeeps(event)) return;
        event.preventDefault();
        push({ kind: 1, code: event.code, ...modifiers });
    });
    // The buttons: the host's commands (data-command) and the program's keys (data-key),
    // which leave the keys with the screen.
    for (const button of document.querySelectorAll("button[data-command], button[data-key]")) {
        button.addEventListener("pointerdown", (event) => event.preventDefault());
        button.addEventListener("click", () => {
            if (button.dataset.command) push({ kind: 2, command: button.dataset.command });
            else push({ kind: 1, code: button.dataset.key });
            canvas.focus();
        });
    }
    // Left fullscreen the browser's way: the host's own switch follows.
    document.addEventListener("fullscreenchange", () => {
        if (!document.fullscreenElement && wantFullscreen) push({ kind: 2, command: "fullscreen" });
    });
    againButton.addEventListener("click", start);
    // exit() leaves the program by throwing ExitStatus through the browser's
    // callback that woke it: the end itself is reported by onExit.
    window.addEventListener("error", (event) => { if (event.error && event.error.name === "ExitStatus") event.preventDefault(); });
    // A new size in device pixels (a resize, a zoom, another screen): drawn anew.
    const resized = new ResizeObserver((entries) => {
        const exact = entries[0].devicePixelContentBoxSize?.[0];
        deviceSize = exact ? [exact.inlineSize, exact.blockSize] : null;
        push({ kind: 4 });
        // After the end the last picture is drawn anew at the new size, by the same code.
        if (finished) finished._web_draw();
    });
    try {
        resized.observe(canvas, { box: "device-pixel-content-box" });
    } catch {
        resized.observe(canvas);
    }
    canvas.addEventListener("pointerdown", () => canvas.focus());
    // A page that embeds this one is told when the keys come here.
    window.addEventListener("focus", () => {
        if (window.parent !== window) window.parent.postMessage({ egaHasKeys: program }, location.origin);
    });

    // ---- The viewer's pictures ----------------------------------------------

    const planeFiles = ["demo.BLU", "demo.GRN", "demo.RED", "demo.INT"];

    async function demoSet() {
        const set = {};
        for (const name of planeFiles) {
            const response = await fetch(`demo/${name}`).catch(() => null);
            if (response && response.ok) set[name] = new Uint8Array(await response.arrayBuffer());
        }
        return set;
    }

    // A PNG's pixel shape from its pHYs chunk (the browser's decoder drops it);
    // square for anything else, as `planes make` takes it.
    function pixelAspect(bytes) {
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        if (bytes.length < 8 || view.getUint32(0) !== 0x89504e47) return 1;
        for (let at = 8; at + 8 <= bytes.length;) {
            const length = view.getUint32(at);
            const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
            if (type === "pHYs" && length >= 9) {
                const across = view.getUint32(at + 8), down = view.getUint32(at + 12);
                return across && down ? down / across : 1;
            }
            if (type === "IDAT") break;
            at += 12 + length;
        }
        return 1;
    }

    // The image decoded, at most a few times the page's size: a phone's photo is
    // far larger, and its whole size could pass what a canvas may hold.
    const largestSide = 2560;
    async function decodeAtNeededSize(blob) {
        const options = { premultiplyAlpha: "none", colorSpaceConversion: "none" };
        const url = URL.createObjectURL(blob);
        const image = new Image();
        image.src = url;
        try {
            await image.decode();
        } finally {
            URL.revokeObjectURL(url);
        }
        const { naturalWidth: width, naturalHeight: height } = image;
        const shrink = Math.min(1, largestSide / Math.max(width, height));
        if (shrink < 1) {
            options.resizeWidth = Math.max(1, Math.round(width * shrink));
            options.resizeHeight = Math.max(1, Math.round(height * shrink));
            options.resizeQuality = "high";
        }
        return createImageBitmap(blob, options);
    }

    let planes = null;   // the planes module, loaded at the first image
    function showImage(file) {
        makeSet(file).catch((error) => {
            statusLine.textContent = `${file.name}: ${error.message || error}`;
            console.error(error);
        });
    }
    async function makeSet(file) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        let bitmap;
        try {
            bitmap = await decodeAtNeededSize(new Blob([bytes]));
        } catch {
            statusLine.textContent = `${file.name}: not an image the browser can read`;
            return;
        }
        const scratch = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
        scratch.drawImage(bitmap, 0, 0);
        const rgba = scratch.getImageData(0, 0, bitmap.width, bitmap.height).data;
        if (!planes) {
            await new Promise((loaded, failed) => {
                const script = document.createElement("script");
                script.src = "planes.js";
                script.onload = loaded;
                script.onerror = failed;
                document.head.appendChild(script);
            });
            planes = await createPlanes({ print: () => {}, printErr: (line) => console.error(line) });
        }
        const at = planes._malloc(rgba.length);
        planes.HEAPU8.set(rgba, at);
        const failed = planes._planes_make(at, bitmap.width, bitmap.height, pixelAspect(bytes));
        planes._free(at);
        if (failed) {
            statusLine.textContent = `${file.name}: could not be made into a picture set`;
            return;
        }
        files = {};
        for (const name of planeFiles) files[name] = planes.FS.readFile(name);
        if (instance) {
            restart = true;
            push({ kind: 5 });   // ends the run as a closed window does
        } else {
            start();
        }
    }

    if (program === "viewer") {
        const imageInput = document.getElementById("image");
        imageInput.addEventListener("change", (event) => {
            if (event.target.files[0]) showImage(event.target.files[0]);
        });
        screen.addEventListener("dragover", (event) => { event.preventDefault(); screen.classList.add("dropping"); });
        screen.addEventListener("dragleave", () => screen.classList.remove("dropping"));
        screen.addEventListener("drop", (event) => {
            event.preventDefault();
            screen.classList.remove("dropping");
            if (!event.dataTransfer.files[0]) return;
            // The file input names the picture shown, dropped or chosen.
            const one = new DataTransfer();
            one.items.add(event.dataTransfer.files[0]);
            imageInput.files = one.files;
            showImage(event.dataTransfer.files[0]);
        });
        demoSet().then((set) => { files = set; start(); });
    } else {
        start();
    }
    return page;
})();
