// The WebAssembly core against the native kvmenu, file by file: the same
// bytes of help source and of context map, the same console, the same exit
// status, without --map and with it. Every file of the folders given is a
// case (the samples, the fuzzing corpus: good programs, several menus,
// warnings and every kind of failure).
// Usage: node --no-experimental-fetch core_runs.js SITE/kvmenu.js NATIVE_KVMENU FOLDER...
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const [corePath, nativeArgument, ...folders] = process.argv.slice(2);
const nativeKvmenu = path.resolve(nativeArgument);
const createKvmenu = require(path.resolve(corePath));

// runcore.js is a module of the page; Node takes a module from a data: URL
// whatever the folder it lies in says of its files.
function importModule(file) {
    return import('data:text/javascript;base64,' + fs.readFileSync(file).toString('base64'));
}

// The native run of `kvmenu NAME` (`kvmenu --map NAME` with `withMap`) in
// a fresh folder holding only the file.
function runNative(name, bytes, withMap) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dorere-web-'));
    try {
        fs.writeFileSync(path.join(dir, name), bytes);
        const run = spawnSync(nativeKvmenu, withMap ? ['--map', name] : [name], { cwd: dir, maxBuffer: 1 << 30 });
        const made = fs.readdirSync(dir).filter((entry) => entry !== name);
        const maps = made.filter((entry) => entry.endsWith('.hm'));
        const sources = made.filter((entry) => !entry.endsWith('.hm'));
        const read = (names) => names.length === 1 ? fs.readFileSync(path.join(dir, names[0])) : null;
        return {
            status: run.status,
            standardOutput: run.stdout,
            errorStream: run.stderr,
            outputName: sources.length === 1 ? sources[0] : null,
            output: read(sources),
            mapName: maps.length === 1 ? maps[0] : null,
            map: read(maps),
        };
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

function same(a, b) {
    if (a === null || b === null)
        return a === b;
    return Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
}

(async () => {
    const { runKvmenuOnce } = await importModule(path.join(path.dirname(path.resolve(corePath)), 'runcore.js'));
    let cases = 0;
    const failures = [];
    for (const folder of folders) {
        for (const name of fs.readdirSync(folder).sort()) {
            const file = path.join(folder, name);
            if (!fs.statSync(file).isFile() || name.endsWith('.kvh') || name.endsWith('.rc') || name.endsWith('.sh'))
                continue;
            const bytes = fs.readFileSync(file);
            for (const withMap of [false, true]) {
                const native = runNative(name, bytes, withMap);
                const core = runKvmenuOnce(await createKvmenu({ print() {}, printErr() {} }), name, bytes, null,
                                           withMap);
                const run = withMap ? `${file} with --map` : file;
                ++cases;
                for (const field of ['status', 'outputName', 'mapName']) {
                    if (native[field] !== core[field])
                        failures.push(`${run}: ${field} ${JSON.stringify(core[field])}, native ${JSON.stringify(native[field])}`);
                }
                for (const field of ['standardOutput', 'errorStream', 'output', 'map']) {
                    if (!same(native[field], core[field]))
                        failures.push(`${run}: ${field} differs from the native run's`);
                }
            }
        }
    }
    for (const failure of failures.slice(0, 20))
        console.log(failure);
    console.log(`${cases} runs, ${failures.length} differences`);
    process.exit(failures.length === 0 && cases > 0 ? 0 : 1);
})().catch((error) => {
    console.log(error);
    process.exit(1);
});
