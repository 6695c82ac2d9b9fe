// The page: the files chosen or dropped, one state object each; each run by
// the core in a worker (bridge.js); the console and the help source of each
// run as the command line would give them (filelist.js), or of an update of
// an old help source chosen on its entry; the help of one
// file at a time, as a tree and a topic preview; a zip of every help source.
// The page only draws: reading, running and parsing happen in the worker.
import { runJob } from './bridge.js';
import { consoleLines, FileEntry } from './filelist.js';
import { HelpSource } from './helpsource.js';
import { MenuOutline } from './outline.js';
import { MenuTree } from './tree.js';
import { TopicPreview } from './preview.js';

document.getElementById('not-started').remove();
document.querySelector('main').hidden = false; // in a browser that runs modules from the disk too

const layout = document.querySelector('main');
const fileList = document.getElementById('file-list');
const helpSection = document.getElementById('help');
const helpNote = document.getElementById('help-note');
const preview = new TopicPreview(document.getElementById('topic-preview'), (topic) => tree.open(topic));
const tree = new MenuTree(document.getElementById('menu-tree'), (node) => showTopicOf(node));
const files = new Set(); // every file's state, in the list's order
let shown = null;        // the state whose help is on display
let notice = null;       // the notice's bytes, which every run writes first

// One state object per file, every field of it declared here. A file whose
// help is not shown keeps only its help source (a Blob) and its entry.
function newFileState(file) {
    return {
        file,              // the File chosen
        old: null,         // what its runs update, once chosen: { file, map }, the old help source and
                           // its context map (or null), Files
        entry: null,       // its entry in the list (a FileEntry)
        controller: null,  // aborts its job under way
        output: null,      // its help source and its map, Blobs, with their names, and what they were
                           // made of: { name, blob, mapName, map, old, withMap }
        url: null,         // the blob: URL of its download
        mapUrl: null,      // the blob: URL of its map's download, when it has a map
        help: null,        // its MenuOutline, with its HelpSource, while it is shown
    };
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

// The notice, from a run of `kvmenu --version`: shown once, in the about panel.
async function loadNotice() {
    try {
        const run = await runJob({ job: 'run', file: new Blob([]), name: '--version' }, []);
        notice = run.errorStream;
        document.getElementById('notice').textContent =
            [...consoleLines(notice), ...consoleLines(run.standardOutput)].join('\n');
    } catch (error) {
        document.getElementById('notice').textContent = 'The page could not load kvmenu: ' + error.message;
    }
}

function releaseOutput(state) {
    for (const url of [state.url, state.mapUrl]) {
        if (url !== null)
            URL.revokeObjectURL(url);
    }
    state.url = null;
    state.mapUrl = null;
    state.output = null;
}

function hideHelp() {
    if (shown !== null)
        shown.help = null;
    shown = null;
    tree.clear();
    preview.clear();
    helpSection.hidden = true;
    layout.classList.remove('help-shown');
}

// The topic of the tree's `node` in the preview; a heading has none.
function showTopicOf(node) {
    const outline = shown.help;
    const topic = outline.topic(node);
    if (topic < 0)
        preview.clear();
    else
        preview.show(outline.help, topic, outline.kind(node));
}

// The help of `state` on display, a MenuOutline (null when it is left
// out); the help shown before keeps only its Blobs.
function displayHelp(state, outline, leftOut) {
    if (shown !== null && shown !== state)
        shown.help = null;
    shown = state;
    state.help = outline;
    helpSection.hidden = false;
    layout.classList.add('help-shown');
    const name = document.createElement('bdi');
    name.textContent = state.file.name;
    document.getElementById('help-file').replaceChildren(name);
    if (outline === null) {
        tree.clear();
        preview.clear();
        helpNote.textContent = 'The preview is left out: ' + leftOut + '. Its download is whole.';
        helpNote.hidden = false;
        return;
    }
    helpNote.hidden = true;
    tree.show(outline);
    if (outline.help.count > 0)
        preview.show(outline.help, 0, outline.kind(outline.nodeOf(0)));
    else
        preview.clear();
}

function helpArrived(state, message) {
    if (!message.leftOut)
        state.entry.countedTopics(message.index.count);
    if (!message.leftOut && message.index.count === 0)
        return; // a help source without topics: nothing to show in place of the help shown
    if (message.leftOut) {
        state.entry.note('The preview is left out: ' + message.leftOut + '.');
        displayHelp(state, null, message.leftOut);
    } else {
        displayHelp(state, new MenuOutline(message.tree, new HelpSource(message.bytes, message.index)), null);
    }
}

// "Show its help": its tree made again in the worker from its Blob, then
// brought into view with the focus on the tree.
async function showHelp(state) {
    if (shown !== state || state.help === null) {
        try {
            const message = await runJob({ job: 'index', blob: state.output.blob, file: state.file,
                                           name: state.file.name, old: state.output.old,
                                           withMap: state.output.withMap }, []);
            if (!files.has(state))
                return;
            helpArrived(state, message);
        } catch (error) {
            state.entry.note('Its help could not be shown: ' + error.message);
            return;
        }
    }
    helpSection.scrollIntoView({ block: 'start' });
    tree.focusTree();
}

function showRun(state, message) {
    const errorStream = startsWith(message.errorStream, notice) ? message.errorStream.subarray(notice.length)
        : message.errorStream;
    const lines = [...consoleLines(errorStream), ...consoleLines(message.standardOutput)];
    if (message.status === 0 && message.output !== null) {
        state.output = { name: message.outputName, blob: message.output, mapName: message.mapName, map: message.map,
                         old: state.old, withMap: message.withMap };
        state.url = URL.createObjectURL(message.output);
        state.mapUrl = message.map === null ? null : URL.createObjectURL(message.map);
    }
    state.entry.showRun(message, lines, state.url, state.mapUrl);
    state.entry.li.dataset.runMilliseconds = String(message.milliseconds); // for the benchmark
    updateZip();
}

// Runs the file of `state` in the pool; with `withHelp`, its help is shown
// once it has arrived.
async function runFile(state, withHelp) {
    releaseOutput(state);
    updateZip();
    state.controller = new AbortController();
    const signal = state.controller.signal;
    const entry = state.entry;
    entry.stage('Waiting for the files before it…');
    running.add(state);
    updateCancelAll();
    try {
        await runJob({ job: 'run', file: state.file, name: state.file.name, old: state.old,
                       withMap: withMap.checked, withHelp }, [], {
            signal,
            onMessage(message) {
                if (message.kind === 'reading')
                    entry.stage('Reading…', message.fraction);
                else if (message.kind === 'loading')
                    entry.stage('Loading kvmenu…');
                else if (message.kind === 'running')
                    entry.stage('Running kvmenu…');
                else if (message.kind === 'run')
                    showRun(state, message);
                else if (message.kind === 'help')
                    helpArrived(state, message);
            },
        });
    } catch (error) {
        if (!files.has(state))
            return;
        releaseOutput(state);
        updateZip();
        if (signal.aborted)
            entry.showFailure('Cancelled.', true);
        else
            entry.showFailure('The page could not run kvmenu: ' + error.message, false);
    } finally {
        state.controller = null;
        running.delete(state);
        updateCancelAll();
        if (running.size === 0)
            updateSummary();
    }
}

// "Cancel all", while any file waits or runs.
const running = new Set(); // the states whose runs wait or run
const cancelAll = document.getElementById('cancel-all');
cancelAll.addEventListener('click', () => {
    for (const state of [...running])
        state.controller.abort();
});
function updateCancelAll() {
    cancelAll.hidden = running.size === 0;
    progress.hidden = running.size === 0;
    progress.textContent = running.size === 1 ? 'Running 1 program…' : 'Running ' + running.size + ' programs…';
}

// The shelf: its summary, in a live region that is changed once the runs
// have ended, and the filter, which shows the rows of one outcome.
const shelf = document.getElementById('shelf');
const progress = document.getElementById('progress');
const summary = document.getElementById('summary');
const counted = (count, one, many) => count + ' ' + (count === 1 ? one : many);
function updateSummary() {
    shelf.hidden = files.size === 0;
    const counts = { menus: 0, 'no-menus': 0, failed: 0, cancelled: 0 };
    for (const state of files) {
        if (state.entry.kind in counts)
            ++counts[state.entry.kind];
    }
    let said = counted(files.size, 'program', 'programs') + ', ' +
        counted(counts.menus, 'with a help source', 'with help sources') + ', ' +
        counts['no-menus'] + ' without menus, ' + counts.failed + ' failed';
    if (counts.cancelled > 0)
        said += ', ' + counts.cancelled + ' cancelled';
    summary.textContent = said;
    for (const count of shelf.querySelectorAll('[data-count]'))
        count.textContent = String(count.dataset.count === 'all' ? files.size : counts[count.dataset.count]);
}
for (const choice of document.querySelectorAll('input[name="filter"]'))
    choice.addEventListener('change', () => {
        fileList.dataset.filter = choice.value;
    });

function removeFile(state) {
    if (state.controller)
        state.controller.abort();
    files.delete(state);
    if (shown === state)
        hideHelp();
    releaseOutput(state);
    state.entry.remove();
    updateZip();
    if (running.size === 0)
        updateSummary();
}

// The files chosen or dropped, each entered and run, a part at a time so
// that a shelf of a thousand keeps no task long. A file chosen alone shows
// its help once it is run; of many, the person chooses whose.
const filesPerStep = 100;
function addFiles(chosen, from = 0) {
    for (const file of chosen.slice(from, from + filesPerStep)) {
        const state = newFileState(file);
        state.entry = new FileEntry(fileList, file.name, {
            cancel: () => state.controller && state.controller.abort(),
            runAgain: () => runFile(state, true),
            update: (old, map) => {
                state.old = { file: old, map };
                state.entry.updates(old.name, map === null ? null : map.name);
                state.entry.open();
                runFile(state, true);
            },
            showHelp: () => showHelp(state),
            remove: () => removeFile(state),
        });
        files.add(state);
        if (chosen.length === 1)
            state.entry.open();
        runFile(state, chosen.length === 1);
    }
    shelf.hidden = false;
    if (from + filesPerStep < chosen.length)
        setTimeout(() => addFiles(chosen, from + filesPerStep), 0);
}

// The zip of every help source written, each with its map, offered once
// there are two.
const zipArea = document.getElementById('zip');
let zipUrl = null;
let zipController = null;
function updateZip() {
    if (zipController)
        zipController.abort();
    if (zipUrl !== null)
        URL.revokeObjectURL(zipUrl);
    zipUrl = null;
    const outputs = [...files].filter((state) => state.output !== null);
    zipArea.hidden = outputs.length < 2;
    if (outputs.length < 2) {
        zipArea.replaceChildren();
        return;
    }
    const make = document.createElement('button');
    make.type = 'button';
    make.className = 'make-zip';
    make.textContent = 'Zip all ' + outputs.length + ' help sources' + (withMaps(outputs) ? ' and their maps' : '');
    make.addEventListener('click', () => makeZip([...files].filter((state) => state.output !== null)));
    zipArea.replaceChildren(make);
}

const withMaps = (outputs) => outputs.some(({ output }) => output.map !== null);

// Each help source under its own name in the zip, its map beside it; a
// name met again gets a number, and its map the same number.
function zipNames(outputs) {
    const taken = new Set();
    const numbered = (name, n) => n === 1 ? name : name.replace(/(\.[^.]*)?$/, (extension) => ' (' + n + ')' + extension);
    const free = (name) => name === null || !taken.has(name.toLowerCase());
    return outputs.flatMap(({ output }) => {
        let n = 1;
        while (!free(numbered(output.name, n)) || output.map !== null && !free(numbered(output.mapName, n)))
            ++n;
        const files = [{ name: numbered(output.name, n), blob: output.blob }];
        if (output.map !== null)
            files.push({ name: numbered(output.mapName, n), blob: output.map });
        for (const { name } of files)
            taken.add(name.toLowerCase());
        return files;
    });
}

async function makeZip(outputs) {
    const controller = new AbortController();
    zipController = controller;
    const status = document.createElement('p');
    status.setAttribute('role', 'status');
    status.textContent = 'Making the zip…';
    zipArea.replaceChildren(status);
    try {
        const message = await runJob({ job: 'zip', files: zipNames(outputs) }, [], { signal: controller.signal });
        zipUrl = URL.createObjectURL(message.zip);
        const link = document.createElement('a');
        link.className = 'download download-zip';
        link.download = 'kvmenu-help-sources.zip';
        link.href = zipUrl;
        link.textContent = 'download kvmenu-help-sources.zip (' + outputs.length + ' help sources' +
            (withMaps(outputs) ? ' and their maps)' : ')');
        zipArea.replaceChildren(link);
        link.focus();
    } catch (error) {
        if (!controller.signal.aborted)
            status.textContent = 'The zip could not be made: ' + error.message;
    } finally {
        if (zipController === controller)
            zipController = null;
    }
}

// The switch for --map: the runs started from now on write each program's
// context map beside its help source.
const withMap = document.getElementById('with-map');

const input = document.getElementById('file-input');
input.addEventListener('change', () => {
    addFiles([...input.files]);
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
    addFiles([...event.dataTransfer.files]);
});

loadNotice();
