// The worker: everything that takes time happens here, away from the page,
// so that the page only draws. A worker of the page's pool serves one job
// at a time, each run on a fresh instance of the core; it is ended to
// cancel its job, and after a run that left it large (which frees all its
// memory at once). The jobs:
// - core: the core compiled by the page, which every run instantiates;
// - run: read a chosen file (and the old help source to update, with its
//   context map, when they are given), run the kvmenu core on it, hand
//   back the console's bytes, the help source and its map (Blobs), then
//   the help's index when it is asked for;
// - index: the index of a help source shown again, with its tree from a
//   run of the core once more;
// - zip: one zip of several help sources.
// Every message to the page says its `kind`; the last of a job has `end`,
// and `retire` when the worker should be ended after it.
// This module is bundled behind the core's kvmenu.js, a script that defines
// `createKvmenu` on the worker's global object.
import { runKvmenuOnce } from './runcore.js';
import { countTopics, indexHelpSource, previewLimit, topicsByIdentifier } from './helpsource.js';
import { outlineNodes } from './outline.js';
import { Zip, ZipDeflate } from './vendor/fflate/browser.js';

// Reading shows its progress in steps of about this many bytes.
const progressStep = 4 << 20;

// A run whose core grew beyond this much memory ends its worker: the
// memory is then freed at once, where a collection might free it only
// after the next run had taken as much again.
const retiringMemory = 64 << 20;
let retiring = false;

function post(message, transfers = []) {
    if (message.end && retiring)
        message.retire = true;
    self.postMessage(message, transfers);
}

// A fresh instance of the core from the page's compiled `module`.
function instantiateCore(module) {
    let failed;
    const failure = new Promise((resolve, reject) => {
        failed = reject;
    });
    const instance = self.createKvmenu({
        print() {},
        printErr() {},
        instantiateWasm(imports, receive) {
            WebAssembly.instantiate(module, imports).then((made) => receive(made, module), failed);
            return {};
        },
    });
    return Promise.race([instance, failure]);
}

async function readWithProgress(file) {
    const bytes = new Uint8Array(file.size);
    const reader = file.stream().getReader();
    let at = 0;
    let reported = 0;
    for (;;) {
        const { done, value } = await reader.read();
        if (done)
            break;
        if (at + value.length > bytes.length)
            throw new Error('the file grew while it was read');
        bytes.set(value, at);
        at += value.length;
        if (at - reported >= progressStep) {
            post({ kind: 'reading', fraction: at / bytes.length });
            reported = at;
        }
    }
    return at === bytes.length ? bytes : bytes.subarray(0, at);
}

// The help's index and the tree of the core's `outline` for the page, with
// `bytes`, which the page then owns.
function postHelp(bytes, outline) {
    const index = indexHelpSource(bytes);
    const tree = outlineNodes(outline, topicsByIdentifier(bytes, index), index.count);
    post({ kind: 'help', end: true, bytes, index, tree },
         [bytes.buffer, index.topics.buffer, index.links.buffer, tree.nodes.buffer, tree.topicNodes.buffer,
          tree.labels.buffer]);
}

function postHelpLeftOut() {
    post({ kind: 'help', end: true, leftOut: 'the help source is larger than ' + (previewLimit >> 20) +
          ' MiB, more than the page keeps in memory to show it' });
}

// `old`, when given, is { file, map }: the old help source to update and
// its context map, or null; `withMap` asks for the map as --map does.
let receiveCore;
const compiled = new Promise((resolve) => {
    receiveCore = resolve;
});

function takeCore({ module }) {
    receiveCore(module);
}

async function readInputs(file, old) {
    const bytes = await readWithProgress(file);
    const oldHelpSource = old ? {
        name: old.file.name,
        bytes: await readWithProgress(old.file),
        map: old.map ? await readWithProgress(old.map) : null,
    } : null;
    return { bytes, oldHelpSource };
}

// The outline of the run of `name` on `bytes` (and `oldHelpSource`), from
// a run of its own on a fresh core: keeping the outline made BIG's run
// twice as long, so the run whose help source is offered keeps none.
async function outlineOf(name, bytes, oldHelpSource, withMap) {
    const core = await instantiateCore(await compiled);
    const outline = runKvmenuOnce(core, name, bytes, oldHelpSource, withMap, true).outline;
    retiring = retiring || core.HEAPU8.length > retiringMemory;
    return outline;
}

async function run({ file, name, old, withMap, withHelp }) {
    post({ kind: 'reading', fraction: 0 });
    const { bytes, oldHelpSource } = await readInputs(file, old);
    post({ kind: 'loading' });
    const core = await instantiateCore(await compiled);
    post({ kind: 'running' });
    const started = performance.now();
    const run = runKvmenuOnce(core, name, bytes, oldHelpSource, withMap);
    const milliseconds = performance.now() - started; // the run itself, for the benchmark
    retiring = core.HEAPU8.length > retiringMemory;
    // A failed run's help source is not offered, nor shown.
    const output = run.status === 0 ? run.output : null;
    post({
        kind: 'run',
        end: output === null || !withHelp,
        status: run.status,
        standardOutput: run.standardOutput,
        errorStream: run.errorStream,
        outputName: run.outputName,
        output: output === null ? null : new Blob([output], { type: 'application/octet-stream' }),
        mapName: output === null ? null : run.mapName,
        map: output === null || run.map === null ? null : new Blob([run.map], { type: 'text/plain' }),
        outputSize: output === null ? 0 : output.length,
        withMap,
        // Counting the topics of BIG's help source took a tenth of a
        // second; when its index follows, the index counts them (null
        // here).
        hasTopics: output !== null && countTopics(output, 1) > 0,
        topics: output === null ? 0 : withHelp && output.length <= previewLimit ? null : countTopics(output),
        milliseconds,
    }, [run.standardOutput.buffer, run.errorStream.buffer]);
    if (output === null || !withHelp)
        return;
    if (output.length > previewLimit)
        postHelpLeftOut();
    else // the core's storage is larger than its file
        postHelp(output.slice(), await outlineOf(name, bytes, oldHelpSource, withMap));
}

// `blob` is the help source shown; the program and the old files it was
// made from run again for its outline.
async function index({ blob, file, name, old, withMap }) {
    if (blob.size > previewLimit) {
        postHelpLeftOut();
        return;
    }
    const { bytes, oldHelpSource } = await readInputs(file, old);
    postHelp(new Uint8Array(await blob.arrayBuffer()), await outlineOf(name, bytes, oldHelpSource, withMap));
}

// `files` are { name, blob }; the zip is made as it is read, a piece at a
// time, so that only its compressed bytes are kept.
async function zip({ files }) {
    const pieces = [];
    let failed = null;
    const archive = new Zip((error, piece) => {
        if (error)
            failed = error;
        else
            pieces.push(piece);
    });
    for (const { name, blob } of files) {
        const entry = new ZipDeflate(name, { level: 6 });
        archive.add(entry);
        const reader = blob.stream().getReader();
        for (;;) {
            const { done, value } = await reader.read();
            entry.push(done ? new Uint8Array(0) : value, done);
            if (failed)
                throw failed;
            if (done)
                break;
        }
    }
    archive.end();
    if (failed)
        throw failed;
    post({ kind: 'zip', end: true, zip: new Blob(pieces, { type: 'application/zip' }) });
}

const jobs = { core: takeCore, run, index, zip };

self.onmessage = async (event) => {
    try {
        await jobs[event.data.job](event.data);
    } catch (error) {
        // The core itself failed (it ran out of what WebAssembly allows, say),
        // or the file could not be read.
        post({ kind: 'failure', end: true, message: String(error && error.message ? error.message : error) });
    }
};
