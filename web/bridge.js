// The bridge to the workers: the core compiled once for the page, and a
// pool of workers that run the jobs, each worker ended on every path that
// leaves it in doubt (failed, cancelled, or a hand-over that failed).
//
// The worker is started from a blob: URL, so that it lives under the page's
// own Content-Security-Policy (a worker from a file of the site would take
// only the policy its server sends with it). Served, the blob loads the
// site's worker.js; in the single-file kvmenu.html, which works from the
// disk where no file can be loaded, the worker's code and the core are
// inside the page itself.
const inlineWorker = document.getElementById('kvmenu-worker');
const inlineCore = document.getElementById('kvmenu-wasm');

let workerUrl = null;
function workerAddress() {
    if (workerUrl === null) {
        const code = inlineWorker ? inlineWorker.textContent
            : 'importScripts(' + JSON.stringify(new URL('worker.js', document.baseURI).href) + ');';
        workerUrl = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    }
    return workerUrl;
}

function decodeBase64(text) {
    const binary = atob(text.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i)
        bytes[i] = binary.charCodeAt(i);
    return bytes;
}

// The core, compiled once for the page and handed to each run's worker. A
// worker that compiled it again would start every run on the browser's
// quick first translation of the code, and lose the faster code the browser
// made while the runs before it ran: a large file's run took a third more.
let compiled = null;
function compiledCore() {
    compiled ??= (inlineCore ? Promise.resolve(decodeBase64(inlineCore.textContent))
        : fetch('kvmenu.wasm').then((response) => {
            if (!response.ok)
                throw new Error('kvmenu.wasm: ' + response.status + ' ' + response.statusText);
            return response.arrayBuffer();
        })).then((code) => WebAssembly.compile(code));
    compiled.catch(() => {
        compiled = null; // the next run tries again
    });
    return compiled;
}

// The pool of workers: as many as the machine has cores, at most four (a
// shelf of small programs is answered no faster with more, and each
// worker holds a core's memory while it runs). Jobs wait in the order they
// came for the first free worker, which starts each run on a fresh
// instance of the core compiled once for the page, which each worker is
// handed once, when it starts (handing it over with every job took a
// millisecond of the page's time each). A worker is ended when
// its job is cancelled or fails, when it says that a run left it large,
// and once no job waits or runs, so that an idle page holds no worker and
// no core's memory.
const poolSize = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, 4));
const waiting = []; // jobs not started: { job, transfers, signal, onMessage, resolve, reject }
const workers = new Set(); // { worker, task }, `task` the job it runs or null

function startWorker() {
    const slot = { worker: new Worker(workerAddress()), task: null };
    // The worker's runs wait for the core, which it is sent as soon as it
    // is compiled; when it cannot be, the job fails with the reason.
    compiledCore().then((module) => slot.worker.postMessage({ job: 'core', module }), (error) => {
        if (slot.task)
            endTask(slot, slot.task.reject, error, true);
        else
            endWorker(slot);
    });
    slot.worker.onmessage = (event) => {
        const message = event.data;
        const task = slot.task;
        if (task === null)
            return; // sent before its job was cancelled
        if (message.kind === 'failure') {
            endTask(slot, task.reject, new Error(message.message), true);
            return;
        }
        if (task.onMessage)
            task.onMessage(message);
        if (message.end)
            endTask(slot, task.resolve, message, message.retire === true);
    };
    slot.worker.onmessageerror = () => {
        if (slot.task)
            endTask(slot, slot.task.reject, new Error('the worker\'s answer could not be read'), true);
    };
    slot.worker.onerror = (event) => {
        event.preventDefault();
        if (slot.task)
            endTask(slot, slot.task.reject, new Error(event.message || 'the worker failed'), true);
        else
            endWorker(slot);
    };
    workers.add(slot);
    return slot;
}

function endWorker(slot) {
    slot.worker.terminate();
    workers.delete(slot);
}

// The job of `slot` settled with `value`; its worker is ended with it when
// `ending`, and the next job takes its place.
function endTask(slot, settle, value, ending) {
    const task = slot.task;
    slot.task = null;
    if (task.signal)
        task.signal.removeEventListener('abort', task.onAbort);
    if (ending)
        endWorker(slot);
    settle(value);
    dispatch();
}

function dispatch() {
    while (waiting.length > 0) {
        let slot = [...workers].find((candidate) => candidate.task === null);
        if (!slot && workers.size < poolSize)
            slot = startWorker();
        if (!slot)
            return;
        const task = waiting.shift();
        slot.task = task;
        task.slot = slot;
        try {
            slot.worker.postMessage(task.job, task.transfers);
        } catch (error) {
            endTask(slot, task.reject, error, true);
        }
    }
    if ([...workers].every((slot) => slot.task === null)) {
        for (const slot of [...workers])
            endWorker(slot);
    }
}

// Runs `job` (a message for worker.js, with `transfers`) in a worker of the
// pool. `onMessage` sees every message the worker sends; the promise
// resolves with the last one, or rejects when the worker fails or the
// signal is aborted: a job still waiting leaves the queue, a job under
// way ends its worker, the only way to stop a core that runs.
export function runJob(job, transfers, { signal, onMessage } = {}) {
    return new Promise((resolve, reject) => {
        if (signal && signal.aborted) {
            reject(signal.reason);
            return;
        }
        const task = { job, transfers, signal, onMessage, resolve, reject, slot: null, onAbort: null };
        task.onAbort = () => {
            if (task.slot === null) {
                waiting.splice(waiting.indexOf(task), 1);
                reject(signal.reason);
            } else if (task.slot.task === task) {
                endTask(task.slot, reject, signal.reason, true);
            }
        };
        if (signal)
            signal.addEventListener('abort', task.onAbort, { once: true });
        waiting.push(task);
        dispatch();
    });
}
