// One run of the kvmenu core on one file, in a module of its own: the input
// is written to the core's in-memory file system, the run sequence runs as
// `kvmenu NAME` does in a folder holding only that file, and the exact bytes
// of both console streams and of the help source it wrote are read back.
// Used by the page's worker and by the tests under Node alike.

// Two things of Emscripten's in-memory file system that are not its public
// interface: how a file's storage grows, and where a file's bytes are. An
// Emscripten that changes them must stop the run here, loudly, rather than
// have it copy a large help source dozens of times or read no bytes.
function checkFileSystem(FS) {
    const MEMFS = FS.filesystems && FS.filesystems.MEMFS;
    if (!MEMFS || typeof MEMFS.expandFileStorage !== 'function')
        throw new Error('this Emscripten has no MEMFS.expandFileStorage: web/runcore.js needs updating');
    FS.writeFile('/check', new Uint8Array([1, 2, 3]));
    const node = FS.lookupPath('/check').node;
    const ok = node.contents instanceof Uint8Array && node.usedBytes === 3 && node.contents[2] === 3;
    FS.unlink('/check');
    if (!ok)
        throw new Error('this Emscripten keeps a file\'s bytes elsewhere than node.contents: ' +
                        'web/runcore.js needs updating');
    return MEMFS;
}

// `module` is a fresh instance of the core (createKvmenu()); `name` the
// file's name, `bytes` its contents (a Uint8Array); `old`, when given, an
// old help source { name, bytes, map } beside it, which the run updates as
// `kvmenu --update NAME OLD` does, with the bytes of its context map when
// `map` is not null; `withMap` asks for the map as `--map` does,
// `withOutline` for the run's outline, which makes the run of a large
// program take about twice as long. Returns
// { status, standardOutput, errorStream, outline, outputName, output,
// mapName, map }: the exit status, the console's bytes, the run's outline
// (its menus and entries, as outline.js reads them) or null, the help source's
// name and bytes, or null for both when the run wrote
// none, and its context map's name and bytes, or null for both when there
// is none beside it.
export function runKvmenuOnce(module, name, bytes, old = null, withMap = false, withOutline = false) {
    const FS = module.FS;
    growFilesInFewSteps(checkFileSystem(FS), bytes.length);
    FS.mkdir('/console');
    FS.mkdir('/work');
    FS.chdir('/work');
    const mapNameOf = (helpSource) => module.ccall('kvmenuMapName', 'string', ['string'], [helpSource]);
    if (old !== null && (old.name === name || old.map && mapNameOf(old.name) === name))
        throw new Error('the old help source or its map has the program\'s own name');
    FS.writeFile(name, bytes);
    if (old !== null)
        FS.writeFile(old.name, old.bytes);
    if (old !== null && old.map)
        FS.writeFile(mapNameOf(old.name), old.map);
    const status = module.ccall('kvmenuRun', 'number', ['string', 'string', 'number', 'string', 'string', 'string'],
                                [name, old === null ? '' : old.name, withMap ? 1 : 0, '/console/stdout',
                                 '/console/stderr', withOutline ? '/console/outline' : '']);
    // The help source is the old one, which a complete update replaced, or
    // else the file the run made beside the input whose map, if any, is the
    // other one made.
    let outputName = null;
    if (old !== null) {
        outputName = status === 0 ? old.name : null;
    } else {
        const made = FS.readdir('/work').filter((entry) => entry !== '.' && entry !== '..' && entry !== name);
        const sources = made.filter((entry) => made.length === 1 ||
                                    mapNameOf(entry) !== entry && made.includes(mapNameOf(entry)));
        outputName = made.length <= 2 && sources.length === 1 ? sources[0] : null;
    }
    const mapName = outputName === null ? null : mapNameOf(outputName);
    const hasMap = mapName !== null && FS.analyzePath('/work/' + mapName).exists;
    return {
        status,
        standardOutput: FS.readFile('/console/stdout'),
        errorStream: FS.readFile('/console/stderr'),
        outline: withOutline ? FS.readFile('/console/outline') : null,
        outputName,
        output: outputName === null ? null : contentsOf(FS, '/work/' + outputName),
        mapName: hasMap ? mapName : null,
        map: hasMap ? contentsOf(FS, '/work/' + mapName) : null,
    };
}

// The bytes of the file at `path`, without a copy: the module ends with the
// run, so the file's own storage can be handed on.
function contentsOf(FS, path) {
    const node = FS.lookupPath(path).node;
    return node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
}

// The in-memory file system grows a file beyond 1 MiB by an eighth at a
// time, copying all of it each time, so a help source of 50 MB would be
// copied some forty times over. Here a file that outgrows 1 MiB is given at
// once room for the help source such an input most often gives (about 16
// times its size, up to 256 MiB), and doubles beyond that: a large help
// source is then copied once or twice, not dozens of times.
function growFilesInFewSteps(MEMFS, inputSize) {
    const likelyOutput = Math.min(16 * inputSize, 256 << 20);
    MEMFS.expandFileStorage = (node, needed) => {
        const capacity = node.contents ? node.contents.length : 0;
        if (capacity >= needed)
            return;
        const room = needed > (1 << 20) && capacity <= (1 << 20) ? likelyOutput : 2 * capacity;
        const contents = new Uint8Array(Math.max(needed, room, 256));
        if (node.usedBytes > 0)
            contents.set(node.contents.subarray(0, node.usedBytes), 0);
        node.contents = contents;
    };
}
