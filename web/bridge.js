// The bridge to the worker: the core compiled once for the page, one worker
// per job, ended on every path (done, failed, cancelled, or a hand-over that
// failed), and runs of files queued one after the other.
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
export function compiledCore() {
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

// `promise`, or a rejection with the signal's reason as soon as it is aborted.
export function unlessAborted(promise, signal) {
    if (!signal)
        return promise;
    return new Promise((resolve, reject) => {
        const onAbort = () => reject(signal.reason);
        if (signal.aborted) {
            onAbort();
            return;
        }
        signal.addEventListener('abort', onAbort, { once: true });
        promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
    });
}

// Runs `job` (a message for worker.js, with `transfers`) in a worker of its
// own. `onMessage` sees every message the worker sends; the promise
// resolves with the last one, or rejects when the worker fails or the
// signal is aborted, and the worker is ended in every case.
export function runJob(job, transfers, { signal, onMessage } = {}) {
    return new Promise((resolve, reject) => {
        if (signal && signal.aborted) {
            reject(signal.reason);
            return;
        }
        const worker = new Worker(workerAddress());
        const onAbort = () => finish(reject, signal.reason);
        let finished = false;
        function finish(settle, value) {
            finished = true;
            worker.terminate();
            if (signal)
                signal.removeEventListener('abort', onAbort);
            settle(value);
        }
        if (signal)
            signal.addEventListener('abort', onAbort, { once: true });
        worker.onmessage = (event) => {
            const message = event.data;
            if (finished)
                return; // sent before the worker was ended
            if (message.kind === 'failure') {
                finish(reject, new Error(message.message));
                return;
            }
            if (onMessage)
                onMessage(message);
            if (message.end)
                finish(resolve, message);
        };
        worker.onmessageerror = () => finish(reject, new Error('the worker\'s answer could not be read'));
        worker.onerror = (event) => {
            event.preventDefault();
            finish(reject, new Error(event.message || 'the worker failed'));
        };
        try {
            worker.postMessage(job, transfers);
        } catch (error) {
            finish(reject, error);
        }
    });
}

// Runs `task` once every task queued before it has ended, so that each run
// has the machine to itself.
let queue = Promise.resolve();
export function queued(task) {
    const result = queue.then(task);
    queue = result.catch(() => {});
    return result;
}
