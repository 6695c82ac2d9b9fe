// Makes the two things of the site that are more than copies of its files.
//
//   node bundle.js worker OUT KVMENU_JS ENTRY SITE_DIR
//     worker.js: the core's kvmenu.js, a plain script, then the module ENTRY
//     and the modules it imports, each in a function of its own, as one
//     plain script that a worker started from a blob: URL can run.
//   node bundle.js page OUT WEB_DIR SITE_DIR
//     kvmenu.html: index.html with its style, its icon, its modules, the
//     worker above and the core's WebAssembly inside it, under a policy
//     that allows exactly those inline parts by their hashes.
//
// The modules are the page's own, the vendored fflate and those that the
// build makes into SITE_DIR (topicformat.js, from the core's topic format),
// which an import finds there when its importer's folder has no such file:
// imports of the form `import { a, b as c } from './x.js';`, exports of
// declarations and of `export { a, b as c };` lists. Anything else stops
// the build, so a module that needs more is seen at once, not when the page
// misbehaves.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

function fail(message) {
    console.error('bundle.js: ' + message);
    process.exit(1);
}

const importPattern = /^import\s*\{([^}]*)\}\s*from\s*'([^']+)';[ \t]*$/gm;
const exportListPattern = /^export\s*\{([^}]*)\};?[ \t]*$/gm;
const exportDeclarationPattern = /^export\s+(?:async\s+)?(?:function\*?|class|const|let|var)\s+([A-Za-z_$][\w$]*)/gm;

// `a, b as c` as [[a, a], [b, c]]: each name and the name it is known by.
function namesOf(list) {
    return list.split(',').map((name) => name.trim()).filter((name) => name !== '').map((name) => {
        const parts = name.split(/\s+as\s+/);
        return [parts[0], parts[1] || parts[0]];
    });
}

// The file of the module that `importer` imports `from`: beside it, or one
// that the build made into `madeDir`.
function moduleFile(importer, from, madeDir) {
    const beside = path.resolve(path.dirname(importer), from);
    return fs.existsSync(beside) ? beside : path.resolve(madeDir, from);
}

// The modules from `entry`, each after the modules it imports, as one
// script; `madeDir` holds the modules that the build made.
function bundleModules(entry, madeDir) {
    const numbers = new Map(); // file -> its module's number, once made
    const made = [];
    function make(file, importedBy) {
        if (numbers.has(file)) {
            if (numbers.get(file) === null)
                fail(file + ' imports itself through ' + importedBy);
            return numbers.get(file);
        }
        numbers.set(file, null);
        if (!fs.existsSync(file))
            fail(file + ' (imported by ' + importedBy + ') does not exist');
        let text = fs.readFileSync(file, 'utf8');
        text = text.replace(importPattern, (line, names, from) => {
            const number = make(moduleFile(file, from, madeDir), file);
            return 'const { ' + namesOf(names).map(([name, local]) => name === local ? name : name + ': ' + local)
                .join(', ') + ' } = module' + number + ';';
        });
        const exported = [];
        text = text.replace(exportListPattern, (line, names) => {
            for (const [name, as] of namesOf(names))
                exported.push(as === name ? name : as + ': ' + name);
            return '';
        });
        text = text.replace(exportDeclarationPattern, (declaration, name) => {
            exported.push(name);
            return declaration.replace(/^export\s+/, '');
        });
        const left = /^\s*(import|export)\b.*$|import\.meta/m.exec(text);
        if (left)
            fail(file + ': this cannot be bundled: ' + left[0]);
        const number = made.length;
        made.push('const module' + number + ' = (() => {\n\'use strict\';\n' + text + '\nreturn { ' +
                  exported.join(', ') + ' };\n})();\n');
        numbers.set(file, number);
        return number;
    }
    make(path.resolve(entry), 'the command line');
    return made.join('');
}

// `text` placed inside an element of the page, which must not end it early.
function inline(text, element) {
    if (new RegExp('</' + element, 'i').test(text))
        fail('a text to inline holds </' + element);
    return text;
}

function replaceOnce(html, pattern, replacement) {
    let count = 0;
    const result = html.replace(new RegExp(pattern.source, 'g'), () => {
        ++count;
        return replacement;
    });
    if (count !== 1)
        fail('index.html: ' + pattern + ' found ' + count + ' times, not once');
    return result;
}

const hash = (text) => "'sha256-" + crypto.createHash('sha256').update(text, 'utf8').digest('base64') + "'";

function workerScript(out, kvmenuJs, entry, siteDir) {
    const core = fs.readFileSync(kvmenuJs, 'utf8');
    fs.writeFileSync(out, core + '\n' + bundleModules(entry, siteDir));
}

function singlePage(out, webDir, siteDir) {
    let html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8');
    const style = inline(fs.readFileSync(path.join(webDir, 'style.css'), 'utf8'), 'style');
    const page = inline(bundleModules(path.join(webDir, 'app.js'), siteDir), 'script');
    const worker = inline(fs.readFileSync(path.join(siteDir, 'worker.js'), 'utf8'), 'script');
    const core = fs.readFileSync(path.join(siteDir, 'kvmenu.wasm')).toString('base64');
    const icon = 'data:image/svg+xml;base64,' + fs.readFileSync(path.join(webDir, 'icon.svg')).toString('base64');
    const policy = "default-src 'none'; script-src " + hash(page) + " 'wasm-unsafe-eval'; worker-src blob:; " +
        "connect-src blob:; style-src " + hash(style) + "; img-src data:; base-uri 'none'; form-action 'none'";
    html = replaceOnce(html, /(<meta http-equiv="Content-Security-Policy" content=")[^"]*"/,
                       '<meta http-equiv="Content-Security-Policy" content="' + policy + '"');
    html = replaceOnce(html, /<link rel="icon" href="icon.svg"/, '<link rel="icon" href="' + icon + '"');
    html = replaceOnce(html, /<img src="icon.svg"/, '<img src="' + icon + '"');
    html = replaceOnce(html, /<link rel="stylesheet" href="style.css">/, '<style>' + style + '</style>');
    html = replaceOnce(html, /<p id="not-started"[^>]*>[\s\S]*?<\/p>/,
                       '<p id="not-started" class="not-started" role="alert">The page has not started: it needs ' +
                       'a browser with JavaScript and WebAssembly turned on.</p>');
    html = replaceOnce(html, /<script src="fromdisk.js" defer><\/script>\n/, '');
    html = replaceOnce(html, /<script type="module" src="app.js"><\/script>/,
                       '<script type="text/plain" id="kvmenu-worker">' + worker + '</script>\n' +
                       '<script type="text/plain" id="kvmenu-wasm">' + core + '</script>\n' +
                       '<script type="module">' + page + '</script>');
    fs.writeFileSync(out, html);
}

const [what, out, ...rest] = process.argv.slice(2);
if (what === 'worker' && rest.length === 3)
    workerScript(out, ...rest);
else if (what === 'page' && rest.length === 2)
    singlePage(out, ...rest);
else
    fail('usage: node bundle.js worker OUT KVMENU_JS ENTRY SITE_DIR | page OUT WEB_DIR SITE_DIR');
