// One file's entry in the list: its name, where its run stands (with
// Cancel from the moment it is chosen), and then its outcome: the help
// source to download (or the old one updated), the warnings highlighted,
// every console line, or why it failed. File names are isolated for text
// direction wherever they show, so that a name holding a right-to-left mark
// turns nothing around it.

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

// A download link of the file `name` at `url`.
function download(className, name, url) {
    const link = document.createElement('a');
    link.className = className;
    link.download = name;
    link.href = url;
    const isolated = document.createElement('bdi');
    isolated.textContent = name;
    link.append('download ', isolated);
    return link;
}

export class FileEntry {
    // `actions` are { cancel, runAgain, showHelp, update, remove }, each
    // called when its button is used; `update` with the old help source
    // chosen.
    constructor(list, name, actions) {
        this.name = name;
        this.oldName = null; // the old help source its runs update, once one is chosen
        this.oldMapName = null; // its context map, when one is chosen with it
        this.actions = actions;
        this.li = document.createElement('li');
        this.li.className = 'file';
        const heading = document.createElement('h3');
        heading.className = 'file-name';
        const isolated = document.createElement('bdi');
        isolated.textContent = name;
        heading.append(isolated);
        this.updating = document.createElement('p');
        this.updating.className = 'updating';
        this.updating.hidden = true;
        this.outcome = document.createElement('p');
        this.outcome.className = 'outcome';
        this.outcome.setAttribute('role', 'status');
        this.body = document.createElement('div');
        this.body.className = 'file-body';
        this.buttons = document.createElement('div');
        this.buttons.className = 'file-buttons';
        this.li.append(heading, this.updating, this.outcome, this.body, this.buttons);
        list.append(this.li);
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

    // Where the run stands: `text`, and how much of the file is read.
    stage(text, fraction = null) {
        delete this.li.dataset.status;
        this.updateStands('…');
        this.li.dataset.stage = text;
        this.setOutcome('busy', text);
        this.body.replaceChildren();
        if (fraction !== null) {
            const progress = document.createElement('progress');
            progress.max = 1;
            progress.value = fraction;
            progress.setAttribute('aria-label', 'Reading ' + this.name);
            this.body.append(progress);
        }
        this.buttons.replaceChildren(button('Cancel', 'cancel', this.name, this.actions.cancel));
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
    // hasTopics, mapName }, `lines` the console's lines, `url` the
    // download's, `mapUrl` the map's download's or null.
    showRun(run, lines, url, mapUrl) {
        delete this.li.dataset.stage;
        this.li.dataset.status = String(run.status);
        this.body.replaceChildren();
        this.buttons.replaceChildren();
        const warnings = this.showConsole(lines, [this.name, run.outputName || '', run.mapName || '',
                                                  this.oldName || '', this.oldMapName || '']);
        this.updateStands(run.status === 0 ? ': ended, done.' : ': ended, failed.');
        if (run.status !== 0) {
            this.setOutcome('failed', 'Failed (exit status ' + run.status + ')');
            this.addButtons(false);
            return;
        }
        if (url === null) {
            // --help or --version as a file's name: kvmenu said what it was asked.
            this.setOutcome('said', 'Done: kvmenu wrote no help source');
            this.addButtons(false);
            return;
        }
        const links = [download('download', run.outputName, url)];
        if (mapUrl !== null)
            links.push(' ', download('download-map', run.mapName, mapUrl));
        if (!run.hasTopics) {
            this.li.dataset.warning = 'no menus';
            this.setOutcome('warning', 'no menus: the help source holds the banner alone. ', ...links);
        } else if (warnings > 0) {
            const said = warnings === 1 ? 'a warning' : warnings + ' warnings';
            this.setOutcome('warning', this.doneText() + ', with ' + said + ': ', ...links);
        } else {
            this.setOutcome('good', this.doneText() + ': ', ...links);
        }
        this.addButtons(run.hasTopics);
    }

    // The page's own failure, or a cancelled run: it can be run again.
    showFailure(message, cancelled) {
        delete this.li.dataset.stage;
        this.li.dataset.status = cancelled ? 'cancelled' : 'failed';
        this.updateStands(cancelled ? ': ended, cancelled.' : ': ended, failed.');
        this.body.replaceChildren();
        this.setOutcome(cancelled ? 'cancelled' : 'failed', message);
        this.buttons.replaceChildren(button('Run again', 'run-again', this.name, this.actions.runAgain));
        this.addButtons(false);
    }

    doneText() {
        return this.oldName === null ? 'Help source written' : 'Help source updated';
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
