// Runs the kvmenu core on one file, away from the page, so that the page
// stays responsive however long a run takes. A worker serves one run: the
// page ends it afterwards, which frees all its memory, or ends it sooner to
// cancel the run.
'use strict';
importScripts('kvmenu.js', 'runcore.js');

self.onmessage = async (event) => {
    const { name, bytes } = event.data;
    try {
        const core = await createKvmenu({ print() {}, printErr() {} });
        const started = performance.now();
        const run = runKvmenuOnce(core, name, new Uint8Array(bytes));
        run.milliseconds = performance.now() - started; // the run itself, for the benchmark
        const transfers = [run.standardOutput.buffer, run.errorStream.buffer];
        if (run.output !== null)
            transfers.push(run.output.buffer);
        self.postMessage({ run }, transfers);
    } catch (error) {
        // The core itself failed (it ran out of what WebAssembly allows, say).
        self.postMessage({ failure: String(error && error.message ? error.message : error) });
    }
};
