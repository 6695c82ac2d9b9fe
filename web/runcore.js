// One run of the kvmenu core on one file, in a module of its own: the input
// is written to the core's in-memory file system, the run sequence runs as
// `kvmenu NAME` does in a folder holding only that file, and the exact bytes
// of both console streams and of the help source it wrote are read back.
// Used by the page's worker and by the tests under Node alike.
'use strict';

// `module` is a fresh instance of the core (createKvmenu()); `name` the
// file's name, `bytes` its contents (a Uint8Array). Returns
// { status, standardOutput, errorStream, outputName, output }: the exit
// status, the console's bytes, and the help source's name and bytes, or
// null for both when the run wrote none.
function runKvmenuOnce(module, name, bytes) {
    const FS = module.FS;
    FS.mkdir('/console');
    FS.mkdir('/work');
    FS.chdir('/work');
    FS.writeFile(name, bytes);
    const status = module.ccall('kvmenuRun', 'number', ['string', 'string', 'string'],
                                [name, '/console/stdout', '/console/stderr']);
    // The help source is the one file the run made beside the input.
    const made = FS.readdir('/work').filter((entry) => entry !== '.' && entry !== '..' && entry !== name);
    const outputName = made.length === 1 ? made[0] : null;
    return {
        status,
        standardOutput: FS.readFile('/console/stdout'),
        errorStream: FS.readFile('/console/stderr'),
        outputName,
        output: outputName === null ? null : FS.readFile('/work/' + outputName),
    };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { runKvmenuOnce };
}
