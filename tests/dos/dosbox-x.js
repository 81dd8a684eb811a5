// Runs one boot of DOSBox-X (the npm package `emulators`, WebAssembly under
// node) on a directory of the host, and writes back what the boot left.
//
//   node dosbox-x.js PACKAGE_DIR RUN_DIR SECONDS OUT_DIR
//
// Every file under RUN_DIR is put into the emulator's own file system, which
// dosbox-x.conf (in RUN_DIR, with its [autoexec]) mounts as it likes; nothing
// else of the host is seen. The autoexec ends by echoing the line
// "DHDOSBOXX-END"; then, or after SECONDS, every file of the emulator's file
// system is written into OUT_DIR (RUN_DIR stays as it was, so the same boot
// can be made again), and OUT_DIR/STATUS.TXT says "ended" or "timed out".
//
// A disk swap: when a file SWAP.REQ appears in a folder, the folder's
// SWAPS.TXT names drive A:'s image on its first line and the images to put
// in, one a line, in order. The image's bytes as they are are kept as
// IMAGE.out1, .out2 and so on, the next image's bytes are written over it,
// SWAP.REQ goes and SWAP.OK is made (the program removes it).
"use strict";
const fs = require("fs");
const path = require("path");

const [packageDir, runDir, secondsText, outDir] = process.argv.slice(2);
const seconds = Number(secondsText);
const EndMark = "DHDOSBOXX-END";

// The package draws screens into ImageData, which node lacks.
globalThis.ImageData = class {
    constructor(data, width, height) {
        this.data = data;
        this.width = width;
        this.height = height;
    }
};
require(path.join(packageDir, "dist", "emulators.js"));
const emulators = globalThis.emulators;
emulators.pathPrefix = path.join(packageDir, "dist") + "/";

// A copy with an ArrayBuffer of its own: the package sends the whole buffer
// behind a view, and node's small Buffers share one.
const own = (bytes) => new Uint8Array(bytes);

function hostFiles(dir, prefix = "") {
    const out = [];
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const rel = prefix + entry.name;
        if (entry.isDirectory()) out.push(...hostFiles(path.join(dir, entry.name), rel + "/"));
        else if (entry.isFile()) out.push(rel);
    }
    return out;
}

function treeFiles(node, prefix = "") {
    const out = [];
    for (const child of node.nodes || []) {
        const rel = prefix + child.name;
        if (child.nodes !== null && child.nodes !== undefined) out.push(...treeFiles(child, rel + "/"));
        else out.push(rel);
    }
    return out;
}

async function main() {
    const conf = fs.readFileSync(path.join(runDir, "dosbox-x.conf"), "utf8");
    const init = [{ dosboxConf: conf, jsdosConf: { version: "8" } }];
    for (const rel of hostFiles(runDir))
        if (rel !== "dosbox-x.conf") init.push({ path: rel, contents: own(fs.readFileSync(path.join(runDir, rel))) });

    const ci = await emulators.dosboxXNode(init);
    let log = "";
    let ended = false;
    let wake = null;
    ci.events().onStdout((message) => {
        log += message;
        if (log.includes(EndMark)) {
            ended = true;
            if (wake) wake();
        }
    });
    const swapsDone = new Map();
    const deadline = Date.now() + seconds * 1000;
    // The emulator's files are looked at only where a run may ask for a
    // swap: each look is a call into the running emulator.
    const swapping = init.some((f) => f.path && path.posix.basename(f.path) === "SWAPS.TXT");
    while (!ended && Date.now() < deadline) {
        const requests = !swapping
            ? []
            : treeFiles(await ci.fsTree()).filter((f) => path.posix.basename(f) === "SWAP.REQ");
        for (const request of requests) {
            const folder = path.posix.dirname(request);
            const at = (name) => (folder === "." ? name : folder + "/" + name);
            const lines = new TextDecoder()
                .decode(await ci.fsReadFile(at("SWAPS.TXT")))
                .split(/\r?\n/)
                .filter((l) => l !== "");
            const done = swapsDone.get(folder) || 0;
            const drive = at(lines[0]);
            if (done + 1 < lines.length) {
                const before = await ci.fsReadFile(drive);
                await ci.fsWriteFile(drive + ".out" + (done + 1), own(before));
                await ci.fsWriteFile(drive, own(await ci.fsReadFile(at(lines[done + 1]))));
            }
            swapsDone.set(folder, done + 1);
            await ci.fsDeleteFile(request);
            await ci.fsWriteFile(at("SWAP.OK"), new Uint8Array(0));
        }
        if (!ended)
            await new Promise((resolve) => {
                wake = resolve;
                setTimeout(resolve, swapping ? 100 : 500);
            });
        wake = null;
    }
    for (const rel of treeFiles(await ci.fsTree())) {
        const to = path.join(outDir, rel);
        fs.mkdirSync(path.dirname(to), { recursive: true });
        fs.writeFileSync(to, await ci.fsReadFile(rel));
    }
    fs.writeFileSync(path.join(outDir, "STATUS.TXT"), ended ? "ended\n" : "timed out\n");
    fs.writeFileSync(path.join(outDir, "stdout.log"), log);
    await ci.exit();
}

main().then(
    () => process.exit(0),
    (error) => {
        console.error(error && error.stack ? error.stack : String(error));
        process.exit(1);
    }
);
