// Serves a folder on 127.0.0.1, as any static web host would: for ./dev web and the tests.
//   node web/serve.mjs FOLDER [PORT]
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const types = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mjs": "text/javascript",
    ".wasm": "application/wasm", ".css": "text/css", ".txt": "text/plain; charset=utf-8", ".png": "image/png",
};

// Resolves to the server once it listens; port 0 takes any free one.
export function serve(folder, port = 8000) {
    const root = resolve(folder);
    const server = createServer(async (request, response) => {
        let path;
        try {
            path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
        } catch {
            response.writeHead(400).end();
            return;
        }
        if (path.endsWith("/")) path += "index.html";
        // Only files inside the folder: not its neighbours through "..".
        const file = normalize(join(root, path));
        if (!file.startsWith(root + sep)) {
            response.writeHead(403).end();
            return;
        }
        try {
            const body = await readFile(file);
            response.writeHead(200, { "Content-Type": types[extname(file)] || "application/octet-stream",
                "Cache-Control": "no-cache" });
            response.end(body);
        } catch {
            response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
        }
    });
    return new Promise((listening, failed) => {
        server.once("error", failed);
        server.listen(port, "127.0.0.1", () => listening(server));
    });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    const [folder = "build-web/site", port = "8000"] = process.argv.slice(2);
    serve(folder, Number(port)).then(
        (server) => console.log(`Serving ${folder} on http://127.0.0.1:${server.address().port}/ (Ctrl+C ends)`),
        (error) => { console.error(`web: cannot serve on 127.0.0.1:${port}: ${error.message}`); process.exit(2); });
}
