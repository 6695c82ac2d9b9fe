// The page: the files chosen or dropped, one state object each, each run by
// the core in a worker of its own; the console and the help source of each
// run as the command line would give them; the help of the file shown last,
// as a tree and a topic preview. Every text from a file or its name goes in
// as text, never as markup.
import { buildTrees, parseTopics, textOf } from './helpsource.js';
import { MenuTree } from './tree.js';
import { TopicPreview } from './preview.js';

// Files larger than this show how far their reading has come, and a run
// that can be cancelled.
const largeFile = 4 << 20;

const fileList = document.getElementById('file-list');
const helpSection = document.getElementById('help');
const preview = new TopicPreview(document.getElementById('topic-preview'), (node) => tree.open(node));
const tree = new MenuTree(document.getElementById('menu-tree'), (node) => preview.show(node, shown.nodes));
let shown = { nodes: [] }; // the help on display
let notice = null;         // the notice's bytes, which every run writes first

// Console bytes as lines of text, one character per byte.
function consoleLines(bytes) {
    const text = textOf(bytes);
    return text === '' ? [] : text.replace(/\r\n$/, '').split('\r\n');
}

// The core, compiled once for the page and handed to each run's worker. A
// worker that compiled it again would start every run on the browser's
// quick first translation of the code, and lose the faster code the browser
// made while the runs before it ran: a large file's run took a third more.
let compiledCore = null;
function core() {
    compiledCore ??= fetch('kvmenu.wasm').then((response) => {
        if (!response.ok)
            throw new Error('kvmenu.wasm: ' + response.status + ' ' + response.statusText);
        return response.arrayBuffer();
    }).then((code) => WebAssembly.compile(code));
    return compiledCore;
}

// Runs the core on `name` with `bytes` in a worker of its own; resolves
// with the run, or with { failure }. `state.cancel` ends it early.
async function runInWorker(name, bytes, state) {
    let module;
    try {
        module = await core();
    } catch (error) {
        compiledCore = null; // the next file tries again
        return { failure: 'The page could not load kvmenu: ' + (error && error.message ? error.message : error) };
    }
    return new Promise((resolve) => {
        const worker = new Worker('worker.js');
        const finish = (result) => {
            worker.terminate();
            state.cancel = null;
            resolve(result);
        };
        state.cancel = () => finish({ failure: 'Cancelled.' });
        worker.onmessage = (event) => finish(event.data);
        worker.onerror = (event) => {
            event.preventDefault();
            finish({ failure: 'The page could not run kvmenu: ' + (event.message || 'the worker failed') });
        };
        worker.postMessage({ name, bytes, module }, [bytes]);
    });
}

// The notice, from a run of `kvmenu --version`: shown once, in the about panel.
async function loadNotice() {
    const result = await runInWorker('--version', new ArrayBuffer(0), {});
    if (!result.run)
        return;
    notice = result.run.errorStream;
    document.getElementById('notice').textContent =
        [...consoleLines(notice), ...consoleLines(result.run.standardOutput)].join('\n');
}

function startsWith(bytes, prefix) {
    if (prefix === null || bytes.length < prefix.length)
        return false;
    for (let i = 0; i < prefix.length; ++i) {
        if (bytes[i] !== prefix[i])
            return false;
    }
    return true;
}

async function readWithProgress(file, state) {
    if (file.size <= largeFile)
        return file.arrayBuffer();
    const bytes = new Uint8Array(file.size);
    const reader = file.stream().getReader();
    let at = 0;
    for (;;) {
        const { done, value } = await reader.read();
        if (done)
            break;
        bytes.set(value, at);
        at += value.length;
        state.progress.value = at / file.size;
    }
    return bytes.buffer;
}

function entryFor(file) {
    const li = document.createElement('li');
    li.className = 'file';
    const name = document.createElement('strong');
    name.className = 'file-name';
    name.textContent = file.name;
    const outcome = document.createElement('p');
    outcome.className = 'outcome';
    outcome.setAttribute('role', 'status');
    outcome.textContent = 'Reading…';
    li.append(name, outcome);
    const state = { file, li, outcome, progress: null, cancel: null, url: null };
    if (file.size > largeFile) {
        const progress = document.createElement('progress');
        progress.max = 1;
        progress.value = 0;
        progress.setAttribute('aria-label', 'Reading ' + file.name);
        const cancel = document.createElement('button');
        cancel.type = 'button';
        cancel.className = 'cancel';
        cancel.textContent = 'Cancel';
        cancel.setAttribute('aria-label', 'Cancel the run on ' + file.name);
        cancel.addEventListener('click', () => state.cancel && state.cancel());
        li.append(progress, cancel);
        state.progress = progress;
        state.cancelButton = cancel;
    }
    fileList.append(li);
    return state;
}

function showHelp(state) {
    document.getElementById('help-file').textContent = state.file.name;
    shown = state.help;
    tree.show(state.help.roots);
    if (state.help.nodes.length > 0)
        preview.show(state.help.nodes[0], state.help.nodes);
    else
        document.getElementById('topic-preview').replaceChildren();
    helpSection.hidden = false;
}

function showResult(state, result) {
    state.progress && state.progress.remove();
    state.cancelButton && state.cancelButton.remove();
    if (result.failure) {
        state.outcome.className = 'outcome outcome-failed';
        state.outcome.textContent = result.failure;
        state.li.dataset.status = 'failed';
        return;
    }
    const run = result.run;
    // Every console line after the notice, as the command line prints them.
    const errorStream = startsWith(run.errorStream, notice) ? run.errorStream.subarray(notice.length) : run.errorStream;
    const consoleView = document.createElement('pre');
    consoleView.className = 'console';
    consoleView.setAttribute('aria-label', 'What kvmenu said of ' + state.file.name);
    consoleView.textContent = [...consoleLines(errorStream), ...consoleLines(run.standardOutput)].join('\n');
    state.li.dataset.status = String(run.status);
    if (run.status !== 0 || run.output === null) {
        state.outcome.className = 'outcome outcome-failed';
        state.outcome.textContent = 'Failed (exit status ' + run.status + '):';
        state.li.append(consoleView);
        return;
    }
    state.outcome.className = 'outcome outcome-good';
    state.outcome.textContent = 'Help source written: ';
    const link = document.createElement('a');
    link.className = 'download';
    link.download = run.outputName;
    state.url = URL.createObjectURL(new Blob([run.output], { type: 'application/octet-stream' }));
    link.href = state.url;
    link.textContent = 'download ' + run.outputName;
    state.outcome.append(link);
    state.downloadReady = performance.now();
    const show = document.createElement('button');
    show.type = 'button';
    show.className = 'show-help';
    show.textContent = 'Show its help';
    show.setAttribute('aria-label', 'Show the help of ' + state.file.name);
    const topics = parseTopics(textOf(run.output));
    state.help = buildTrees(topics);
    show.addEventListener('click', () => showHelp(state));
    state.li.append(show, consoleView);
    showHelp(state);
}

async function runFile(file) {
    const state = entryFor(file);
    const started = performance.now();
    state.downloadReady = null;
    try {
        const bytes = await readWithProgress(file, state);
        state.outcome.textContent = 'Running kvmenu…';
        const result = await runInWorker(file.name, bytes, state);
        showResult(state, result);
        // How long the run took, and the whole way to the download, for the benchmark.
        if (result.run)
            state.li.dataset.runMilliseconds = String(result.run.milliseconds);
        if (state.downloadReady !== null)
            state.li.dataset.readyMilliseconds = String(state.downloadReady - started);
    } catch (error) {
        showResult(state, { failure: 'The file could not be read: ' + error });
    }
}

// One file after the other, so that each has the machine to itself.
let queue = Promise.resolve();
function runFiles(files) {
    for (const file of files)
        queue = queue.then(() => runFile(file));
}

const input = document.getElementById('file-input');
input.addEventListener('change', () => {
    runFiles([...input.files]);
    input.value = '';
});
const dropZone = document.getElementById('drop-zone');
dropZone.addEventListener('dragover', (event) => {
    event.preventDefault();
    dropZone.classList.add('dragging');
});
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
dropZone.addEventListener('drop', (event) => {
    event.preventDefault();
    dropZone.classList.remove('dragging');
    runFiles([...event.dataTransfer.files]);
});

queue = loadNotice();
