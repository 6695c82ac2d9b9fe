// One file's entry in the list: a row of one line, its name (a button that
// opens the rest), where its run stands (with Cancel from the moment it is
// chosen), and then its outcome with the help source and map to download
// (or the old ones updated); opened, the warnings highlighted, every
// console line, or why it failed, and its buttons. File names are isolated
// for text direction wherever they show, so that a name holding a
// right-to-left mark turns nothing around it.

const utf8 = new TextDecoder('utf-8');

// Console bytes as lines of text: the console writes UTF-8, file names as typed.
export function consoleLines(bytes) {
    const text = utf8.decode(bytes);
    return text === '' ? [] : text.replace(/\r\n$/, '').split('\r\n');
}

// `text` with every occurrence of one of the file names `names` in a <bdi>
// of its own.
function withNames(text, names) {
    const part = document.createDocumentFragment();
    let at = 0;
    for (;;) {
        let found = -1;
        let name = '';
        for (const candidate of names) {
            const where = candidate === '' ? -1 : text.indexOf(candidate, at);
            if (where >= 0 && (found < 0 || where < found || where === found && candidate.length > name.length)) {
                found = where;
                name = candidate;
            }
        }
        if (found < 0)
            break;
        const isolated = document.createElement('bdi');
        isolated.textContent = name;
        part.append(text.slice(at, found), isolated);
        at = found + name.length;
    }
    part.append(text.slice(at));
    return part;
}

function button(text, className, label, onClick) {
    const made = document.createElement('button');
    made.type = 'button';
    made.className = className;
    made.textContent = text;
    // The visible text first, as the accessible name must begin with it.
    made.setAttribute('aria-label', text + ': ' + label);
    made.addEventListener('click', onClick);
    return made;
}

// A download link of the file `name` at `url`: the name shows, the word
// "download" is said too.
function download(className, name, url) {
    const link = document.createElement('a');
    link.className = className;
    link.download = name;
    link.href = url;
    const said = document.createElement('span');
    said.className = 'visually-hidden';
    said.textContent = 'download ';
    const isolated = document.createElement('bdi');
    isolated.textContent = name;
    link.append(said, isolated);
    return link;
}

// Entries made, which number each one's details for its toggle.
let entriesMade = 0;

export class FileEntry {
    // `actions` are { cancel, runAgain, showHelp, update, remove }, each
    // called when its button is used; `update` with the old help source
    // chosen and its map, or null.
    constructor(list, name, actions) {
        this.name = name;
        this.oldName = null; // the old help source its runs update, once one is chosen
        this.oldMapName = null; // its context map, when one is chosen with it
        this.actions = actions;
        // What the outcome was: 'busy', 'menus', 'no-menus', 'said',
        // 'failed' or 'cancelled' (null before its first run); the list's
        // filter shows rows by it.
        this.kind = null;
        this.warnings = 0; // the number of warnings of the run that wrote the help source
        this.li = document.createElement('li');
        this.li.className = 'file';
        this.details = document.createElement('div');
        this.details.className = 'file-details';
        this.details.id = 'file-details-' + ++entriesMade;
        this.details.hidden = true;
        const heading = document.createElement('h3');
        heading.className = 'file-name';
        this.toggle = document.createElement('button');
        this.toggle.type = 'button';
        this.toggle.className = 'file-toggle';
        this.toggle.setAttribute('aria-expanded', 'false');
        this.toggle.setAttribute('aria-controls', this.details.id);
        const twisty = document.createElement('span');
        twisty.className = 'twisty';
        twisty.setAttribute('aria-hidden', 'true');
        const isolated = document.createElement('bdi');
        isolated.textContent = name;
        this.toggle.append(twisty, isolated);
        this.toggle.addEventListener('click', () => this.open(this.details.hidden));
        heading.append(this.toggle);
        this.outcome = document.createElement('p');
        this.outcome.className = 'outcome';
        this.downloads = document.createElement('p');
        this.downloads.className = 'downloads';
        this.rowButtons = document.createElement('div');
        this.rowButtons.className = 'row-buttons';
        const row = document.createElement('div');
        row.className = 'file-row';
        row.append(heading, this.outcome, this.downloads, this.rowButtons);
        this.updating = document.createElement('p');
        this.updating.className = 'updating';
        this.updating.hidden = true;
        this.body = document.createElement('div');
        this.body.className = 'file-body';
        this.buttons = document.createElement('div');
        this.buttons.className = 'file-buttons';
        this.details.append(this.updating, this.body, this.buttons);
        this.li.append(row, this.details);
        list.append(this.li);
    }

    // Opens the rest of the entry, or closes it.
    open(opened = true) {
        this.details.hidden = !opened;
        this.toggle.setAttribute('aria-expanded', String(opened));
        this.li.classList.toggle('opened', opened);
    }

    // From now on its runs update the old help source `name`, with its
    // context map `mapName` when that is not null.
    updates(name, mapName) {
        this.oldName = name;
        this.oldMapName = mapName;
        this.updateStands('…');
    }

    // Where the update stands: `said` after the old help source's name.
    updateStands(said) {
        if (this.oldName === null)
            return;
        const isolated = document.createElement('bdi');
        isolated.textContent = this.oldName;
        const ended = said !== '…';
        const parts = [ended ? 'Update of the old help source ' : 'Updating the old help source ', isolated];
        if (this.oldMapName !== null) {
            const map = document.createElement('bdi');
            map.textContent = this.oldMapName;
            parts.push(' with its map ', map);
        }
        this.updating.replaceChildren(...parts, said);
        this.updating.hidden = false;
    }

    setOutcome(kind, ...parts) {
        this.outcome.className = 'outcome outcome-' + kind;
        this.outcome.replaceChildren(...parts);
    }

    setKind(kind) {
        this.kind = kind;
        this.li.dataset.kind = kind;
    }

    // Where the run stands: `text`, and how much of the file is read. A
    // small file passes through its stages in a moment, so each stage
    // changes only what it must.
    stage(text, fraction = null) {
        if (this.kind !== 'busy') {
            delete this.li.dataset.status;
            delete this.li.dataset.warning;
            this.setKind('busy');
            this.updateStands('…');
            this.body.replaceChildren();
            this.buttons.replaceChildren();
            this.downloads.replaceChildren();
            this.rowButtons.replaceChildren(button('Cancel', 'cancel', this.name, this.actions.cancel));
        }
        this.li.dataset.stage = text;
        if (fraction === null) {
            this.setOutcome('busy', text);
            return;
        }
        const progress = document.createElement('progress');
        progress.max = 1;
        progress.value = fraction;
        progress.setAttribute('aria-label', 'Reading ' + this.name);
        this.setOutcome('busy', text, ' ', progress);
    }

    // The console lines after the notice, those that warn highlighted too.
    // `names` are the file names they may hold.
    showConsole(lines, names) {
        const warnings = lines.filter((line) => line.startsWith('Warning: '));
        if (warnings.length > 0) {
            const list = document.createElement('ul');
            list.className = 'warnings';
            list.setAttribute('aria-label', 'Warnings');
            for (const warning of warnings) {
                const item = document.createElement('li');
                item.append(withNames(warning, names));
                list.append(item);
            }
            this.body.append(list);
        }
        if (lines.length > 0) {
            const view = document.createElement('pre');
            view.className = 'console';
            view.setAttribute('aria-label', 'What kvmenu said of ' + this.name);
            view.tabIndex = 0; // it scrolls: keys must reach it
            lines.forEach((line, i) => {
                if (i > 0)
                    view.append('\n');
                view.append(withNames(line, names));
            });
            this.body.append(view);
        }
        return warnings.length;
    }

    // The run's outcome. `run` is { status, outputName, outputSize,
    // hasTopics, topics, mapName } (`topics` their number, or null until
    // it is known), `lines` the console's lines, `url` the download's,
    // `mapUrl` the map's download's or null.
    showRun(run, lines, url, mapUrl) {
        delete this.li.dataset.stage;
        this.li.dataset.status = String(run.status);
        this.body.replaceChildren();
        this.buttons.replaceChildren();
        this.downloads.replaceChildren();
        this.rowButtons.replaceChildren();
        const warnings = this.showConsole(lines, [this.name, run.outputName || '', run.mapName || '',
                                                  this.oldName || '', this.oldMapName || '']);
        this.updateStands(run.status === 0 ? ': ended, done.' : ': ended, failed.');
        if (run.status !== 0) {
            this.setKind('failed');
            this.setOutcome('failed', 'Failed (exit status ' + run.status + ')');
            this.addButtons(false);
            return;
        }
        if (url === null) {
            // --help or --version as a file's name: kvmenu said what it was asked.
            this.setKind('said');
            this.setOutcome('said', 'Done: kvmenu wrote no help source');
            this.addButtons(false);
            return;
        }
        this.downloads.append(download('download', run.outputName, url));
        if (mapUrl !== null)
            this.downloads.append(' ', download('download-map', run.mapName, mapUrl));
        if (!run.hasTopics) {
            this.setKind('no-menus');
            this.li.dataset.warning = 'no menus';
            this.setOutcome('warning', 'No menus');
            const said = document.createElement('p');
            said.className = 'explanation';
            said.textContent = 'No menus: the help source holds the banner alone.';
            this.body.prepend(said);
        } else {
            this.setKind('menus');
            this.warnings = warnings;
            this.countedTopics(run.topics);
        }
        this.addButtons(run.hasTopics);
    }

    // The outcome of a run that wrote topics: `topics` of them, or null
    // while their number is not known.
    countedTopics(topics) {
        if (this.kind !== 'menus')
            return;
        const warnings = this.warnings;
        const said = [];
        if (topics !== null)
            said.push(topics === 1 ? '1 topic' : topics + ' topics');
        if (warnings > 0)
            said.push(warnings === 1 ? 'a warning' : warnings + ' warnings');
        const counts = said.length > 0 ? ': ' + said.join(', ') : '';
        this.setOutcome(warnings > 0 ? 'warning' : 'good', this.doneText() + counts);
    }

    // The page's own failure, or a cancelled run: it can be run again.
    showFailure(message, cancelled) {
        delete this.li.dataset.stage;
        this.li.dataset.status = cancelled ? 'cancelled' : 'failed';
        this.setKind(cancelled ? 'cancelled' : 'failed');
        this.updateStands(cancelled ? ': ended, cancelled.' : ': ended, failed.');
        this.body.replaceChildren();
        this.downloads.replaceChildren();
        this.rowButtons.replaceChildren();
        this.setOutcome(cancelled ? 'cancelled' : 'failed', message);
        this.buttons.replaceChildren(button('Run again', 'run-again', this.name, this.actions.runAgain));
        this.addButtons(false);
    }

    doneText() {
        return this.oldName === null ? 'Written' : 'Updated';
    }

    addButtons(withHelp) {
        if (withHelp)
            this.buttons.append(button('Show its help', 'show-help', this.name, this.actions.showHelp));
        this.buttons.append(this.updateButton(), button('Remove', 'remove', this.name, this.actions.remove));
    }

    // "Update a help source…": a button that opens a file input of its
    // own, whose files are the old help source that its runs update from
    // then on and, when chosen with it, its context map (a name ending in
    // .hm).
    updateButton() {
        const part = document.createDocumentFragment();
        const input = document.createElement('input');
        input.type = 'file';
        input.multiple = true;
        input.className = 'old-help-source visually-hidden';
        input.accept = '.kvh,.KVH,.hm,.HM';
        input.tabIndex = -1; // reached through its button
        input.setAttribute('aria-label', 'The old help source of ' + this.name + ', and its context map');
        input.addEventListener('change', () => {
            const chosen = [...input.files];
            input.value = '';
            const maps = chosen.filter((file) => /\.hm$/i.test(file.name));
            const sources = chosen.filter((file) => !maps.includes(file));
            if (sources.length === 1 && maps.length <= 1)
                this.actions.update(sources[0], maps.length === 1 ? maps[0] : null);
            else if (chosen.length > 0)
                this.note('Choose one old help source, and its context map (.hm) with it if it has one.');
        });
        part.append(input, button('Update a help source…', 'update', this.name, () => input.click()));
        return part;
    }

    // A line under the outcome, in place of the one before: the help is
    // not shown, and why.
    note(text) {
        let line = this.body.querySelector(':scope > .note');
        if (!line) {
            line = document.createElement('p');
            line.className = 'note';
            this.body.prepend(line);
        }
        line.textContent = text;
    }

    remove() {
        this.li.remove();
    }
}
