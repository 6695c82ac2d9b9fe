// Runs the kvmenu core on one file, away from the page, so that the page
// stays responsive however long a run takes. A worker serves one run: the
// page ends it afterwards, which frees all its memory, or ends it sooner to
// cancel the run.
'use strict';
importScripts('kvmenu.js', 'runcore.js');

// A fresh instance of the core from the page's compiled `module`.
function instantiateCore(module) {
    let failed;
    const failure = new Promise((resolve, reject) => {
        failed = reject;
    });
    const instance = createKvmenu({
        print() {},
        printErr() {},
        instantiateWasm(imports, receive) {
            WebAssembly.instantiate(module, imports).then((made) => receive(made, module), failed);
            return {};
        },
    });
    return Promise.race([instance, failure]);
}

self.onmessage = async (event) => {
    const { name, bytes, module } = event.data;
    try {
        const core = await instantiateCore(module);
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
