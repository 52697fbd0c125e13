// The local server serves its folder and nothing beside it, and a bad address
// gets an answer rather than ending the server.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { get } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { serve } from "../serve.mjs";

test("the server answers inside its folder only", async () => {
    const scratch = mkdtempSync(join(tmpdir(), "ega-serve-"));
    mkdirSync(join(scratch, "site"));
    mkdirSync(join(scratch, "site-other"));
    writeFileSync(join(scratch, "site", "index.html"), "inside");
    writeFileSync(join(scratch, "site-other", "secret"), "beside");
    const server = await serve(join(scratch, "site"), 0);
    const status = (path) => new Promise((answered, failed) =>
        get({ host: "127.0.0.1", port: server.address().port, path }, (response) => {
            response.resume();
            answered(response.statusCode);
        }).on("error", failed));
    try {
        for (const [path, expected] of [["/", 200], ["/index.html", 200], ["/missing", 404],
            ["/..%2fsite-other%2fsecret", 403], ["/%2e%2e/site-other/secret", 404], ["/%E0%A4%A", 400], ["/", 200]])
            assert.equal(await status(path), expected, path);
    } finally {
        server.close();
        rmSync(scratch, { recursive: true, force: true });
    }
});
