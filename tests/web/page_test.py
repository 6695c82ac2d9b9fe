#!/usr/bin/python3
# The web page in headless Chromium, driven as a person drives it: files
# chosen with the file input, Cancel and the other buttons clicked, the tree
# unfolded, links and browse buttons clicked, keys pressed. Each run must
# show the native kvmenu's console lines and outcome, and offer its help
# source byte for byte, or none after a failure; nothing may be fetched from
# anywhere but the site itself. One browser serves each group of rows: the
# served site, the memory rows, and the page opened from the disk with the
# policy rows.
# Usage: page_test.py SITE NATIVE_KVMENU SAMPLES_DIR
# Exits 77 (skipped) when Selenium or Chromium is missing.
import base64
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait

    import browser
except ImportError:
    print('skipped: Selenium is not installed (Debian package python3-selenium)')
    sys.exit(77)
import neprogram

site, native, samples = (os.path.abspath(arg) for arg in sys.argv[1:4])
here = os.path.dirname(os.path.abspath(__file__))
chromium = shutil.which('chromium')
chromedriver = shutil.which('chromedriver')
if not chromium or not chromedriver:
    print('skipped: Chromium is not installed (Debian packages chromium and chromium-driver)')
    sys.exit(77)

failures = []
scratch = tempfile.mkdtemp()


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED:', what)


def native_run(name, data):
    """kvmenu NAME natively, in a folder holding only the file."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        run = subprocess.run([native, name], cwd=folder, capture_output=True)
        made = [entry for entry in os.listdir(folder) if entry != name]
        output = open(os.path.join(folder, made[0]), 'rb').read() if len(made) == 1 else None
        return run.returncode, run.stdout, run.stderr, (made[0] if made else None), output


def native_update(name, data, old_name, old):
    """kvmenu --update NAME OLD natively, in a folder holding only the two
    files; the help source is what OLD holds after a run of status 0."""
    with tempfile.TemporaryDirectory() as folder:
        for file_name, contents in ((name, data), (old_name, old)):
            with open(os.path.join(folder, file_name), 'wb') as f:
                f.write(contents)
        run = subprocess.run([native, '--update', name, old_name], cwd=folder, capture_output=True)
        output = open(os.path.join(folder, old_name), 'rb').read() if run.returncode == 0 else None
        return run.returncode, run.stdout, run.stderr, old_name, output


def native_files(arguments, files):
    """kvmenu ARGUMENTS natively, in a folder holding only `files` (a dict
    of names and bytes); returns the status and every file of the folder
    after the run."""
    with tempfile.TemporaryDirectory() as folder:
        for file_name, contents in files.items():
            with open(os.path.join(folder, file_name), 'wb') as f:
                f.write(contents)
        run = subprocess.run([native] + arguments, cwd=folder, capture_output=True)
        return run.returncode, {entry: open(os.path.join(folder, entry), 'rb').read() for entry in os.listdir(folder)}


NOTICE = native_run('--version', b'')[2]


def lines(data):
    """Console bytes as the page shows them: UTF-8, one line a line."""
    text = data.decode('utf-8', 'replace')
    return [] if text == '' else text.removesuffix('\r\n').split('\r\n')


def console_of(stdout, stderr):
    return lines(stderr[len(NOTICE):]) + lines(stdout)


def scratch_file(name, data):
    path = os.path.join(scratch, name)
    with open(path, 'wb') as f:
        f.write(data)
    return path


# Clicks the Cancel button of the last entry whose run reaches `stage`, in
# the moment it is drawn.
CANCEL_AT = '''
const stage = arguments[0];
const observer = new MutationObserver(() => {
    for (const entry of [...document.querySelectorAll('#file-list > li')].reverse()) {
        if (entry.dataset.stage === stage) {
            observer.disconnect();
            entry.querySelector('button.cancel').click();
            return;
        }
    }
});
observer.observe(document.getElementById('file-list'), { subtree: true, childList: true, attributes: true });
'''

# Clicks Cancel all in the moment it shows.
CANCEL_ALL = '''
const button = document.getElementById('cancel-all');
const observer = new MutationObserver(() => {
    if (!button.hidden) {
        observer.disconnect();
        button.click();
    }
});
observer.observe(button, { attributes: true });
'''

# The bytes behind a blob: URL, as base64, or "failed: ...".
FETCH = '''
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then((r) => r.arrayBuffer()).then((b) => {
    let s = ''; const a = new Uint8Array(b);
    for (let i = 0; i < a.length; i += 0x8000) s += String.fromCharCode.apply(null, a.subarray(i, i + 0x8000));
    done(btoa(s));
}).catch((e) => done('failed: ' + e));
'''

# The size and SHA-256 of the bytes behind a blob: URL.
DIGEST = '''
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then((r) => r.arrayBuffer()).then(async (b) => {
    const d = new Uint8Array(await crypto.subtle.digest('SHA-256', b));
    done([b.byteLength, [...d].map((x) => x.toString(16).padStart(2, '0')).join('')]);
}).catch((e) => done('failed: ' + e));
'''


class Page:
    """A Chromium of its own on the page."""

    def __init__(self):
        self.chromium = browser.Chromium(chromium, chromedriver)
        self.driver = self.chromium.driver
        self.wait = WebDriverWait(self.driver, 120)

    def open(self, address):
        self.driver.get(address)
        self.wait.until(lambda d: d.find_element(By.ID, 'notice').get_attribute('textContent') != '')

    def entries(self):
        return self.driver.find_elements(By.CSS_SELECTOR, '#file-list > li')

    def choose(self, name, data):
        self.driver.find_element(By.ID, 'file-input').send_keys(scratch_file(name, data))

    def opened(self, entry):
        """Opens the entry's row when it is closed; returns the entry."""
        toggle = entry.find_element(By.CSS_SELECTOR, 'button.file-toggle')
        if toggle.get_attribute('aria-expanded') == 'false':
            toggle.click()
        return entry

    def settled(self, entry):
        """Waits until the entry's run has ended; returns the entry."""
        self.wait.until(lambda d: entry.get_attribute('data-status') is not None)
        return entry

    def upload(self, name, data):
        """Chooses the file `name` holding `data`; returns its entry once run."""
        before = len(self.entries())
        self.choose(name, data)
        self.wait.until(lambda d: len(self.entries()) > before)
        return self.settled(self.entries()[-1])

    def downloaded(self, entry):
        """The name and bytes of the entry's download; (None, None) without one."""
        links = entry.find_elements(By.CSS_SELECTOR, 'a.download')
        if not links:
            return None, None
        return links[0].get_attribute('download'), self.fetch(links[0].get_attribute('href'))

    def fetch(self, address):
        data = self.driver.execute_async_script(FETCH, address)
        if data.startswith('failed: '):
            return data
        return base64.b64decode(data)

    def workers(self):
        return [t for t in self.driver.execute_cdp_cmd('Target.getTargets', {})['targetInfos'] if 'worker' in t['type']]

    def quit(self):
        self.chromium.quit()


def same_as_native(page, name, data):
    """Runs `name` in the page and natively; checks the entry against the
    native run: status, console lines, warnings, outcome, download."""
    native_result = native_run(name, data)
    return shows_native(page, page.upload(name, data), name, native_result), native_result[4]


def shows_native(page, entry, name, native_result):
    """Checks the entry against `native_result`, a native run's (status,
    stdout, stderr, output name, output); returns the entry."""
    status, stdout, stderr, output_name, output = native_result
    check(entry.get_attribute('data-status') == str(status), f'{name}: status as the native run\'s ({status})')
    consoles = entry.find_elements(By.CSS_SELECTOR, 'pre.console')
    shown = consoles[0].get_attribute('textContent') if consoles else ''
    expected = console_of(stdout, stderr)
    check(stderr.startswith(NOTICE), f'{name}: the native run starts with the notice')
    check(shown == '\n'.join(expected), f'{name}: console lines as the native run\'s')
    warnings = [w.get_attribute('textContent') for w in entry.find_elements(By.CSS_SELECTOR, '.warnings li')]
    check(warnings == [line for line in expected if line.startswith('Warning: ')],
          f'{name}: every warning highlighted')
    outcome = entry.find_element(By.CSS_SELECTOR, '.outcome').get_attribute('class')
    kind = ('failed' if status != 0 else 'said' if output is None else
            'warning' if warnings or b'\r\n/topic ' not in output else 'good')
    check(outcome == 'outcome outcome-' + kind, f'{name}: the outcome is {kind} ({outcome})')
    got_name, got = page.downloaded(entry)
    if status == 0 and output is not None:
        check(got_name == output_name and got == output, f'{name}: the download is the native help source')
    else:
        check(got is None, f'{name}: no download after a run without a help source')
    return entry


def text_nodes_with(page, character):
    """The names of the parents of every text node of the file list that
    holds `character`."""
    return page.driver.execute_script('''
        const walker = document.createTreeWalker(document.getElementById('file-list'), NodeFilter.SHOW_TEXT);
        const parents = [];
        while (walker.nextNode()) {
            if (walker.currentNode.data.includes(arguments[0]))
                parents.push(walker.currentNode.parentElement.localName);
        }
        return parents;''', character)


def shown_help(page, name):
    """Waits until the help of `name` is shown with its tree."""
    page.wait.until(lambda d: d.find_element(By.ID, 'help-file').get_attribute('textContent') == name and
                    d.find_elements(By.CSS_SELECTOR, '#menu-tree [role="treeitem"]'))


def unfold_all(page):
    while True:
        folded = page.driver.find_elements(By.CSS_SELECTOR, '#menu-tree [aria-expanded="false"] > .label > .twisty')
        if not folded:
            return page.driver.find_elements(By.CSS_SELECTOR, '#menu-tree [role="treeitem"]')
        folded[0].click()


def axe_violations(page):
    """The serious and critical violations axe-core finds on the page."""
    page.driver.execute_script(open(os.path.join(here, 'vendor', 'axe-core', 'axe.min.js')).read())
    result = page.driver.execute_async_script(
        'const done = arguments[arguments.length - 1];'
        'axe.run(document, { resultTypes: ["violations"] }).then((r) => done(r.violations.map('
        '  (v) => [v.id, v.impact, v.nodes.length]))).catch((e) => done([["failed", String(e), 0]]));')
    return [v for v in result if v[1] in ('serious', 'critical') or v[0] == 'failed']


def served_rows():
    server, base = browser.serve(site)
    page = Page()
    driver = page.driver
    try:
        page.open(base + 'index.html')

        # The samples and a table of run cases: one fuzzing input for each
        # kind of thing the native run says first, texts of the code page
        # and names typed in any script, a program without menus, the
        # options as file names, a text file, a DOS program whose new header
        # has the letters PE without the rest of the signature, and a hostile
        # table whose entries share one template.
        editpad_exe = open(os.path.join(samples, 'EDITPAD.EXE'), 'rb').read()
        entry, editpad = same_as_native(page, 'EDITPAD.EXE', editpad_exe)
        same_as_native(page, 'SKETCH.EXE', open(os.path.join(samples, 'SKETCH.EXE'), 'rb').read())
        # 32-bit and 64-bit programs, one with its menus in four languages.
        for name in ('EDITPAD32.EXE', 'WORLDPAD.EXE'):
            same_as_native(page, name, open(os.path.join(samples, name), 'rb').read())
        corpus = os.path.join(os.path.dirname(samples), 'fuzz', 'corpus')
        kinds = {}
        for name in sorted(os.listdir(corpus)):
            data = open(os.path.join(corpus, name), 'rb').read()
            said = console_of(*native_run('IN', data)[1:3])
            kinds.setdefault(' '.join(said[1].split(' ')[0:3]) if len(said) > 1 else '', data)
        for i, data in enumerate(kinds.values()):
            same_as_native(page, f'CASE{i}.EXE', data)
        pe = bytearray(neprogram.commands([b'&Go']))
        pe[64:66] = b'PE'
        entries = {}
        for name, data in (('Résumé.EXE', neprogram.commands([b'&R\xe9sum\xe9'])),
                           ('NOMENUS.DLL', neprogram.program([])),
                           ('--help', b''), ('--version', b''),
                           ('NOTES.TXT', b'just some text\n'), ('WIN32.EXE', bytes(pe)),
                           ('SHARED.EXE', neprogram.commands([b'&Go'], 2000))):
            entry, output = same_as_native(page, name, data)
            entries[name] = entry
            if output is not None:
                check(len(output) <= 200 * len(data) + (1 << 20), f'{name}: the output stays within its bound')
            same_as_native(page, 'AFTER.EXE', neprogram.commands([b'&After']))
        said = entries['--help']
        check('Done' in said.find_element(By.CSS_SELECTOR, '.outcome').text, '--help shows its text as an outcome')
        no_menus = entries['NOMENUS.DLL']
        check(no_menus.get_attribute('data-warning') == 'no menus' and
              no_menus.find_element(By.CSS_SELECTOR, '.outcome').text.startswith('No menus') and
              no_menus.find_element(By.CSS_SELECTOR, '.explanation').text ==
              'No menus: the help source holds the banner alone.', 'a program without menus is in the warning state')

        # Texts: menu texts decoded as windows-1252 everywhere they show; a
        # name with a right-to-left override isolated wherever it shows.
        page.upload('CAFE.EXE', neprogram.commands([b'&Caf\xe9 \x93Bar\x94', b'E&xit']))
        shown_help(page, 'CAFE.EXE')
        preview = driver.find_element(By.ID, 'topic-preview')
        links = [b.text for b in preview.find_elements(By.CSS_SELECTOR, 'button.topic-link')]
        check(links == ['Café “Bar”', 'Exit'], f'the links of a code page text show it decoded ({links})')
        titles = [t.get_attribute('textContent') for t in unfold_all(page)]
        check('Café “Bar”' in [t.split(' 1_')[0] for t in titles], 'the tree shows a code page text decoded')
        preview.find_elements(By.CSS_SELECTOR, 'button.topic-link')[0].click()
        check(preview.find_element(By.CSS_SELECTOR, 'h3').text == 'Café “Bar”', 'the preview shows it decoded')
        check(len(preview.find_elements(By.CSS_SELECTOR, 'h3')) == 1, 'the preview shows the title once')
        override = 'abc\u202eEXE.kvh.EXE'
        same_as_native(page, override, neprogram.commands([b'&Go']))
        parents = text_nodes_with(page, '\u202e')
        check(len(parents) >= 4 and set(parents) == {'bdi'}, f'a name is isolated wherever it shows ({parents})')

        # The tree of EDITPAD, brought into view with the focus on it, and
        # unfolded in full: one item per topic, each menu's index at level 1.
        driver.find_elements(By.CSS_SELECTOR, 'button.show-help')[0].click()
        shown_help(page, 'EDITPAD.EXE')
        page.wait.until(lambda d: d.switch_to.active_element.get_attribute('role') == 'treeitem')
        top = driver.execute_script('return document.getElementById("help").getBoundingClientRect().top')
        check(-2 <= top < 200, f'"Show its help" brings the help into view ({top})')
        items = unfold_all(page)
        check(len(items) == editpad.count(b'\r\n/topic '), 'one tree item per topic of the help source')
        check(all(item.get_attribute('aria-level') for item in items), 'every tree item has its level')
        check(items[0].get_attribute('aria-level') == '1', 'the index topic is at level 1')
        label = items[0].find_element(By.CSS_SELECTOR, '.title').text
        check(label == 'Menu 1: EDITPAD', f'the menu says its number and its resource\'s name ({label})')

        # A link of the preview opens its topic; the browse sequence steps
        # through the topics that share it, in the help's order.
        preview = driver.find_element(By.ID, 'topic-preview')
        preview.find_elements(By.CSS_SELECTOR, 'button.topic-link')[0].click()
        topic_ids = [line[7:].decode() for line in editpad.split(b'\r\n') if line.startswith(b'/topic ')]
        browses = [line.strip()[8:].decode().removesuffix(',AUTO') for line in editpad.split(b'\r\n')
                   if line.strip().startswith(b'/browse ')]
        check(preview.get_attribute('data-topic') == topic_ids[1], 'a link opens the topic it leads to')
        in_sequence = [topic_ids[i] for i in range(len(topic_ids)) if browses[i] == browses[1]]
        visited = [preview.get_attribute('data-topic')]
        while True:
            next_button = preview.find_element(By.CSS_SELECTOR, 'button.browse-next')
            if not next_button.is_enabled():
                break
            next_button.click()
            visited.append(preview.get_attribute('data-topic'))
        check(visited == in_sequence, 'the browse sequence steps through its topics in the help\'s order')

        # Keys: down from the first item, then Enter, opens the second topic.
        items = driver.find_elements(By.CSS_SELECTOR, '#menu-tree [role="treeitem"]')
        driver.execute_script('arguments[0].focus()', items[0])
        items[0].send_keys('\ue015')  # ArrowDown
        driver.switch_to.active_element.send_keys('\ue007')  # Enter
        check(preview.get_attribute('data-topic') == topic_ids[1], 'the keys move through the tree and open a topic')

        # axe-core finds nothing serious with a program's help shown, in the
        # light and the dark scheme.
        for scheme in ('light', 'dark'):
            driver.execute_cdp_cmd('Emulation.setEmulatedMedia',
                                   {'features': [{'name': 'prefers-color-scheme', 'value': scheme}]})
            violations = axe_violations(page)
            check(violations == [], f'axe-core finds no serious violation in the {scheme} scheme: {violations}')

        # A phone of 390 px: one column, the tree the screen's width, no
        # sideways scrolling; a wide screen: the tree beside the preview.
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 390, 'height': 844, 'deviceScaleFactor': 2, 'mobile': True})
        time.sleep(0.3)
        geometry = driver.execute_script('''
            const tree = document.querySelector('.tree-pane').getBoundingClientRect();
            const preview = document.getElementById('topic-preview').getBoundingClientRect();
            const files = document.getElementById('choose').getBoundingClientRect();
            return [document.documentElement.scrollWidth, document.documentElement.clientWidth,
                    tree.width, tree.bottom, preview.top, files.bottom];''')
        scroll, width, tree_width, tree_bottom, preview_top, files_bottom = geometry
        check(scroll <= width, f'no sideways scrolling at 390 px ({scroll} > {width})')
        check(tree_width >= width - 40, f'the tree is the screen\'s width at 390 px ({tree_width} of {width})')
        check(preview_top >= tree_bottom, 'the preview is under the tree at 390 px')
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1400, 'height': 900, 'deviceScaleFactor': 1, 'mobile': False})
        time.sleep(0.3)
        tree_right, preview_left, files_right, help_left = driver.execute_script('''
            return [document.querySelector('.tree-pane').getBoundingClientRect().right,
                    document.getElementById('topic-preview').getBoundingClientRect().left,
                    document.getElementById('choose').getBoundingClientRect().right,
                    document.getElementById('help').getBoundingClientRect().left];''')
        check(preview_left >= tree_right and help_left >= files_right,
              'on a wide screen the files, the tree and the preview stand side by side')

        # Texts from the file and its name stay text.
        hostile_name = '<b onclick=alert(1)>x.EXE'
        entry, _ = same_as_native(page, hostile_name, neprogram.commands([b'<b onclick=alert(1)>', b'&Go']))
        check(entry.find_element(By.CSS_SELECTOR, '.file-name').text == hostile_name, 'a file name shows as its characters')
        check(not driver.find_elements(By.CSS_SELECTOR, '#file-list b, #menu-tree b, #topic-preview b'),
              'no markup made from a file or its name')
        shown_help(page, hostile_name)
        titles = [t.get_attribute('textContent') for t in unfold_all(page)]
        check(any(t.startswith('<b onclick=alert(1)>') for t in titles), 'a menu text shows as its characters')

        # Cancel at every stage, then the same file run again; no worker is
        # left behind.
        small = neprogram.commands([b'&Open', b'E&xit'])
        native_output = native_run('SMALL.EXE', small)[4]
        for stage in ('Waiting for the files before it…', 'Loading kvmenu…', 'Reading…', 'Running kvmenu…'):
            driver.execute_script(CANCEL_AT, stage)
            entry = page.upload('SMALL.EXE', small)
            check(entry.get_attribute('data-status') == 'cancelled' and entry.text.startswith('SMALL.EXE\nCancelled.'),
                  f'Cancel while "{stage}" ends the run')
            time.sleep(0.2)
            check(page.workers() == [], f'no worker is left after a Cancel while "{stage}"')
            entry.find_element(By.CSS_SELECTOR, 'button.run-again').click()
            page.wait.until(lambda d: entry.get_attribute('data-status') not in (None, 'cancelled'))
            check(page.downloaded(entry) == ('SMALL.kvh', native_output), f'a file cancelled while "{stage}" runs again')
        big = neprogram.application(400)
        driver.execute_script(CANCEL_AT, 'Waiting for the files before it…')
        driver.find_element(By.ID, 'file-input').send_keys(scratch_file('FIRST.EXE', big) + '\n' +
                                                           scratch_file('SECOND.EXE', small))
        page.wait.until(lambda d: len([e for e in page.entries() if e.get_attribute('data-status')]) == len(page.entries()))
        check([e.get_attribute('data-status') for e in page.entries()[-2:]] == ['0', 'cancelled'],
              'a file waiting for the one before it is cancelled alone')

        # Cancel all, clicked as soon as it shows, ends every run of the
        # pool, those under way and those waiting, and leaves no worker;
        # a file cancelled so runs again.
        before = len(page.entries())
        driver.execute_script(CANCEL_ALL)
        driver.find_element(By.ID, 'file-input').send_keys('\n'.join(scratch_file(f'BIG{i}.EXE', big) for i in range(8)))
        page.wait.until(lambda d: len(page.entries()) == before + 8 and
                        all(e.get_attribute('data-status') for e in page.entries()[before:]))
        statuses = [e.get_attribute('data-status') for e in page.entries()[before:]]
        check(statuses == ['cancelled'] * 8, f'Cancel all cancels every run ({statuses})')
        check(not driver.find_element(By.ID, 'cancel-all').is_displayed(), 'Cancel all goes once nothing runs')
        time.sleep(0.2)
        check(page.workers() == [], 'no worker is left after Cancel all')
        entry = page.opened(page.entries()[-1])
        entry.find_element(By.CSS_SELECTOR, 'button.run-again').click()
        page.wait.until(lambda d: entry.get_attribute('data-status') not in (None, 'cancelled'))
        check(page.downloaded(entry)[0] == 'BIG7.kvh', 'a file cancelled by Cancel all runs again')

        # An update, chosen on a program's entry: the old help source's
        # download as the native `kvmenu --update` leaves it, its gone topic
        # warned of; an old file that is a program is refused.
        entry = page.upload('EDITPAD.EXE', editpad_exe)
        old = editpad.replace(b'/endpara\r\n', b'/endpara\r\n    Words of the author.\r\n', 1) + \
            b'/topic 9_Gone\r\n/title Gone\r\nmy words\r\n'
        def update(old_name, old_bytes):
            console_before = entry.find_element(By.CSS_SELECTOR, 'pre.console')
            entry.find_element(By.CSS_SELECTOR, 'input.old-help-source').send_keys(scratch_file(old_name, old_bytes))
            page.wait.until(expected_conditions.staleness_of(console_before))
            page.settled(entry)
            shows_native(page, entry, 'EDITPAD.EXE updating ' + old_name,
                         native_update('EDITPAD.EXE', editpad_exe, old_name, old_bytes))
            ended = 'done.' if entry.get_attribute('data-status') == '0' else 'failed.'
            said = entry.find_element(By.CSS_SELECTOR, '.updating').text
            check(said == f'Update of the old help source {old_name}: ended, {ended}',
                  f'{old_name}: the entry says the update has ended ({said})')
            return entry.find_element(By.CSS_SELECTOR, '.outcome').text
        outcome = update('OLD.kvh', old)
        warnings = [w.text for w in entry.find_elements(By.CSS_SELECTOR, '.warnings li')]
        check(outcome.startswith('Updated: ') and 'a warning' in outcome and
              warnings == ['Warning: topic 9_Gone is no longer in the menus; it is kept at the end'],
              f'an update warns of the gone topic ({outcome}, {warnings})')
        # The tree from the core's outline: the menu as before, the kept
        # topic under a heading of its own, its preview saying so.
        page.wait.until(lambda d: [t.text for t in d.find_elements(By.CSS_SELECTOR, '#menu-tree > li > .label .title')] ==
                        ['Menu 1: EDITPAD', 'Kept topics'])
        roots = driver.find_elements(By.CSS_SELECTOR, '#menu-tree > li')
        check(roots[1].get_attribute('aria-level') == '1' and not roots[1].find_elements(By.CSS_SELECTOR, '.identifier'),
              'the kept topics stand under a heading of their own, not as a menu')
        roots[1].find_element(By.CSS_SELECTOR, '.twisty').click()
        kept = roots[1].find_elements(By.CSS_SELECTOR, '[role="treeitem"]')
        check([k.find_element(By.CSS_SELECTOR, '.identifier').text for k in kept] == ['9_Gone'],
              'the kept topic is under "Kept topics"')
        kept[0].find_element(By.CSS_SELECTOR, '.label').click()
        preview = driver.find_element(By.ID, 'topic-preview')
        check(preview.get_attribute('data-topic') == '9_Gone' and
              preview.find_element(By.CSS_SELECTOR, '.whose').text == 'Kept by the update: its menu entry is gone.',
              'the preview of a kept topic says it was kept')
        # A topic of the author's with a /browse line of a million
        # characters: its help is shown like any other.
        long_browse = editpad + b'/topic Mine\r\n    /title Mine\r\n    /browse ' + b'x' * 1000000 + b'\r\n/endtopic\r\n'
        outcome = update('LONG.kvh', long_browse)
        check(outcome.startswith('Updated: '), f'an update keeps a very long line of the author\'s ({outcome})')
        # (The update keeps it at the end, among the kept topics.)
        page.wait.until(lambda d: [t.text for t in d.find_elements(By.CSS_SELECTOR, '#menu-tree > li > .label .title')] ==
                        ['Menu 1: EDITPAD', 'Kept topics'])
        unfold_all(page)
        check('Mine' in [i.get_attribute('textContent') for i in
                         driver.find_elements(By.CSS_SELECTOR, '#menu-tree > li:last-child .identifier')],
              'a topic the update kept at the end is under "Kept topics"')
        check(entry.get_attribute('data-status') == '0', 'the help of a very long line of the author\'s is shown')
        outcome = update('MZ.kvh', b'MZ and a program\r\n')
        check(outcome == 'Failed (exit status 1)' and
              'Error: output file MZ.kvh is an executable, exiting . . .' in entry.text,
              f'an old file that is a program is refused ({outcome})')

        # Remove: every entry goes, its download with it.
        first_link = page.entries()[0].find_element(By.CSS_SELECTOR, 'a.download').get_attribute('href')
        while page.entries():
            page.opened(page.entries()[0]).find_element(By.CSS_SELECTOR, 'button.remove').click()
        check(isinstance(page.fetch(first_link), str), 'a removed entry\'s download is gone')
        check(driver.find_element(By.ID, 'help').get_attribute('hidden') is not None, 'the help of a removed file goes')

        # One zip of every help source written, each under its own name.
        sketch = open(os.path.join(samples, 'SKETCH.EXE'), 'rb').read()
        page.upload('EDITPAD.EXE', editpad_exe)
        check(not driver.find_elements(By.CSS_SELECTOR, 'button.make-zip'), 'no zip for a single help source')
        page.upload('SKETCH.EXE', sketch)
        page.upload('EDITPAD.EXE', editpad_exe)
        page.upload('NOTES.TXT', b'no program\n')
        # A help source that a run made again and lost leaves the zip.
        again = page.upload('SKETCH.EXE', sketch)
        make_zip = driver.find_element(By.CSS_SELECTOR, 'button.make-zip')
        check(make_zip.text == 'Zip all 4 help sources', f'the zip counts every help source ({make_zip.text})')
        console_before = again.find_element(By.CSS_SELECTOR, 'pre.console')
        again.find_element(By.CSS_SELECTOR, 'input.old-help-source').send_keys(scratch_file('BAD.kvh', b'MZ\r\n'))
        page.wait.until(expected_conditions.staleness_of(console_before))
        page.settled(again)
        make_zip = driver.find_element(By.CSS_SELECTOR, 'button.make-zip')
        check(again.get_attribute('data-status') == '1' and make_zip.text == 'Zip all 3 help sources',
              f'a run that fails again leaves the zip ({make_zip.text})')
        driver.find_element(By.CSS_SELECTOR, 'button.make-zip').click()
        page.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, 'a.download-zip'))
        archive = page.fetch(driver.find_element(By.CSS_SELECTOR, 'a.download-zip').get_attribute('href'))
        with zipfile.ZipFile(io.BytesIO(archive)) as opened:
            names = opened.namelist()
            contents = [opened.read(name) for name in names]
            check(opened.testzip() is None, 'the zip\'s checksums hold')
        check(names == ['EDITPAD.kvh', 'SKETCH.kvh', 'EDITPAD (2).kvh'], f'the zip holds every help source ({names})')
        check(contents == [open(os.path.join(samples, 'EDITPAD.kvh'), 'rb').read(),
                           open(os.path.join(samples, 'SKETCH.kvh'), 'rb').read(),
                           editpad], 'the zip holds the native help sources')

        # The map: with its switch on, each program's context map beside its
        # help source, as the native `kvmenu --map` writes it; an update of
        # the old help source with its map; both in the zip.
        while page.entries():
            page.opened(page.entries()[0]).find_element(By.CSS_SELECTOR, 'button.remove').click()
        switch = driver.find_element(By.ID, 'with-map')
        switch.click()
        check(switch.is_selected(), 'the map\'s switch turns on')
        status, made = native_files(['--map', 'EDITPAD.EXE'], {'EDITPAD.EXE': editpad_exe})
        entry = page.upload('EDITPAD.EXE', editpad_exe)
        map_link = entry.find_elements(By.CSS_SELECTOR, 'a.download-map')
        check(status == 0 and map_link and map_link[0].get_attribute('download') == 'EDITPAD.hm' and
              page.fetch(map_link[0].get_attribute('href')) == made['EDITPAD.hm'],
              'the map\'s download is the native kvmenu --map\'s')
        check(page.downloaded(entry) == ('EDITPAD.kvh', made['EDITPAD.kvh']),
              'the help source beside the map is the native kvmenu --map\'s')
        page.upload('SKETCH.EXE', sketch)
        driver.find_element(By.CSS_SELECTOR, 'button.make-zip').click()
        page.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, 'a.download-zip'))
        archive = page.fetch(driver.find_element(By.CSS_SELECTOR, 'a.download-zip').get_attribute('href'))
        _, sketch_made = native_files(['--map', 'SKETCH.EXE'], {'SKETCH.EXE': sketch})
        with zipfile.ZipFile(io.BytesIO(archive)) as opened:
            zipped = {name: opened.read(name) for name in opened.namelist()}
            check(opened.namelist() == ['EDITPAD.kvh', 'EDITPAD.hm', 'SKETCH.kvh', 'SKETCH.hm'],
                  f'the zip holds each map beside its help source ({opened.namelist()})')
        check(zipped == {name: data for name, data in {**made, **sketch_made}.items() if not name.endswith('.EXE')},
              'the zip holds the native help sources and maps')
        switch.click()
        old_source = made['EDITPAD.kvh'].replace(b'/endpara\r\n', b'/endpara\r\n    Words of the author.\r\n', 1)
        renamed = editpad_exe.replace(b'&Open', b'&Load')
        check(renamed != editpad_exe, 'the next version of EDITPAD renames an entry')
        status, updated = native_files(['--update', 'EDITPAD.EXE', 'OLD.kvh'],
                                       {'EDITPAD.EXE': renamed, 'OLD.kvh': old_source, 'OLD.hm': made['EDITPAD.hm']})
        entry = page.upload('EDITPAD.EXE', renamed)
        console_before = entry.find_element(By.CSS_SELECTOR, 'pre.console')
        entry.find_element(By.CSS_SELECTOR, 'input.old-help-source').send_keys(
            scratch_file('OLD.kvh', old_source) + '\n' + scratch_file('OLD.hm', made['EDITPAD.hm']))
        page.wait.until(expected_conditions.staleness_of(console_before))
        page.settled(entry)
        map_link = entry.find_elements(By.CSS_SELECTOR, 'a.download-map')
        check(entry.find_element(By.CSS_SELECTOR, '.updating').text ==
              'Update of the old help source OLD.kvh with its map OLD.hm: ended, done.', 'the entry names the old map')
        check(status == 0 and page.downloaded(entry) == ('OLD.kvh', updated['OLD.kvh']) and map_link and
              page.fetch(map_link[0].get_attribute('href')) == updated['OLD.hm'],
              'an update with the old map gives the native update\'s help source and map')
        check(b'Words of the author.' in updated['OLD.kvh'], 'the native update with the map keeps the author\'s words')

        # Every job's worker ended with it.
        check(page.workers() == [], 'no worker is left once every run has ended')

        # No request left the site, none failed (the icon included), and the
        # policy that forbids any is in place.
        names = driver.execute_script('return performance.getEntriesByType("resource").map((e) => e.name)')
        check(all(name.startswith(base) or name.startswith('blob:') for name in names),
              'every resource the page loaded is the site\'s own')
        check(('/icon.svg', 200) in server.requests, 'the page has an icon of its own')
        check(all(status in (200, 304) for _, status in server.requests), f'no request failed: {server.requests}')
        policy = driver.find_element(By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]').get_attribute('content')
        check("default-src 'none'" in policy and "connect-src 'self'" in policy, 'the Content-Security-Policy is in place')
    finally:
        page.quit()
        server.shutdown()


# Counts every change of the summary's text from now on.
COUNT_SUMMARIES = '''
const summary = document.getElementById('summary');
window.summariesSaid = [];
new MutationObserver(() => window.summariesSaid.push(summary.textContent))
    .observe(summary, { childList: true, characterData: true, subtree: true });
'''

# Every button, link and input of the shelf and the list that shows, with
# its box once scrolled into view, and the page's widths.
BUTTONS_IN_VIEW = '''
const shown = [...document.querySelectorAll('#choose button, #choose a, #choose input:not(.visually-hidden)')]
    .filter((element) => element.getClientRects().length > 0);
return [document.documentElement.scrollWidth, document.documentElement.clientWidth, window.innerHeight,
        shown.map((element) => {
            element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
            const box = element.getBoundingClientRect();
            return [element.className || element.localName, box.left, box.right, box.top, box.bottom];
        })];
'''


def shelf_rows():
    """A shelf of 72 programs chosen at once: one calm list with its
    summary and filter, on a wide screen and a phone."""
    server, base = browser.serve(site)
    page = Page()
    driver = page.driver
    try:
        page.open(base + 'index.html')
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1400, 'height': 900, 'deviceScaleFactor': 1, 'mobile': False})
        programs = neprogram.shelf(72)
        kinds = []
        for name, data in programs:
            status, _, _, _, output = native_run(name, data)
            kinds.append('failed' if status != 0 else 'no-menus' if b'\r\n/topic ' not in output else 'menus')
        counts = {kind: kinds.count(kind) for kind in ('menus', 'no-menus', 'failed')}
        check(all(counts.values()), f'the shelf holds every kind of outcome ({counts})')
        driver.execute_script(COUNT_SUMMARIES)
        driver.find_element(By.ID, 'file-input').send_keys('\n'.join(scratch_file(n, d) for n, d in programs))
        page.wait.until(lambda d: len(page.entries()) == 72 and all(e.get_attribute('data-status') for e in page.entries()))
        said = driver.execute_script('return window.summariesSaid')
        expected = (f'72 programs, {counts["menus"]} with help sources, {counts["no-menus"]} without menus, '
                    f'{counts["failed"]} failed')
        check(said == [expected], f'the summary is said once, at the end ({said})')
        check(driver.find_element(By.ID, 'summary').get_attribute('aria-live') == 'polite',
              'the summary is a live region')
        check([e.get_attribute('data-kind') for e in page.entries()] == kinds, 'each row\'s outcome is the native run\'s')

        # Rows of one line until opened, the whole width used.
        heights = driver.execute_script(
            'return [...document.querySelectorAll("#file-list > li")].map((e) => e.getBoundingClientRect().height)')
        check(max(heights) < 60, f'each row is one line until it is opened ({max(heights):.0f} px)')
        width = driver.execute_script('return document.getElementById("file-list").getBoundingClientRect().width')
        check(width > 1000, f'the list takes the whole width while no help is shown ({width:.0f} px)')
        check(page.workers() == [], 'no worker is left once the shelf has run')

        # The filter shows the rows of one outcome, and counts them.
        for value, label in (('menus', 'With menus'), ('no-menus', 'Without menus'), ('failed', 'Failed'), ('all', 'All')):
            driver.find_element(By.CSS_SELECTOR, f'input[name="filter"][value="{value}"]').click()
            shown = [e.get_attribute('data-kind') for e in page.entries() if e.is_displayed()]
            wanted = kinds if value == 'all' else [value] * counts[value]
            check(shown == wanted, f'the filter "{label}" shows its rows')
            count = driver.find_element(By.CSS_SELECTOR, f'[data-count="{value}"]').text
            check(count == str(len(wanted)), f'the filter "{label}" counts {len(wanted)} ({count})')

        # Opened, a row shows its console and buttons; the help of a
        # program stays in view while the list scrolls on a wide screen.
        first = page.entries()[0]
        page.opened(first)
        check(first.find_element(By.CSS_SELECTOR, 'pre.console').is_displayed() and
              first.find_element(By.CSS_SELECTOR, 'button.show-help').is_displayed(), 'an opened row shows the rest')
        first.find_element(By.CSS_SELECTOR, 'button.show-help').click()
        shown_help(page, programs[0][0])
        driver.execute_script('window.scrollTo(0, document.documentElement.scrollHeight)')
        time.sleep(0.3)
        top, bottom = driver.execute_script(
            'const box = document.getElementById("help").getBoundingClientRect(); return [box.top, box.bottom];')
        check(top >= -1 and top < 900 and bottom > 0, f'the help stays in view as the list scrolls ({top:.0f})')
        violations = axe_violations(page)
        check(violations == [], f'axe-core finds no serious violation on the shelf: {violations}')

        # A phone of 390 px: one column that scrolls as a page, no
        # sideways scrolling, every button reachable.
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 390, 'height': 844, 'deviceScaleFactor': 2, 'mobile': True})
        for entry in page.entries()[:6]:
            page.opened(entry)
        time.sleep(0.3)
        overflow = driver.execute_script('return getComputedStyle(document.getElementById("file-list")).overflowY')
        check(overflow == 'visible', f'the list scrolls with the page on a phone ({overflow})')
        scroll_width, client_width, height, boxes = driver.execute_script(BUTTONS_IN_VIEW)
        check(scroll_width <= client_width, f'no sideways scrolling at 390 px with the shelf ({scroll_width} > {client_width})')
        hidden = [box for box in boxes if box[1] < 0 or box[2] > client_width + 0.5 or box[3] < 0 or box[4] > height + 0.5]
        check(len(boxes) > 72 and not hidden, f'every button is in view once scrolled to at 390 px ({len(boxes)}, {hidden[:3]})')
        violations = axe_violations(page)
        check(violations == [], f'axe-core finds no serious violation on the shelf at 390 px: {violations}')
    finally:
        page.quit()
        server.shutdown()


def heap_size(page):
    """The page's JavaScript heap after a collection, with the memory of its
    typed arrays, in MiB."""
    page.driver.execute_cdp_cmd('HeapProfiler.collectGarbage', {})
    usage = page.driver.execute_cdp_cmd('Runtime.getHeapUsage', {})
    return (usage['usedSize'] + usage.get('embedderHeapUsedSize', 0) + usage.get('backingStorageSize', 0)) / (1 << 20)


def memory_rows():
    server, base = browser.serve(site)
    page = Page()
    try:
        page.open(base + 'index.html')
        # Five runs of the benchmark's BIG: only the help shown is kept.
        big = neprogram.application(2000)
        for _ in range(5):
            entry = page.upload('BIG.EXE', big)
            check(entry.get_attribute('data-status') == '0', 'BIG runs')
        # The fifth help reaches the page after its run's outcome, and
        # while it replaces the fourth both are held: measure once no run
        # is under way.
        page.wait.until(lambda d: d.find_element(By.ID, 'progress').get_attribute('hidden') is not None)
        shown_help(page, 'BIG.EXE')
        heap = heap_size(page)
        check(heap <= 150, f'five runs of BIG leave at most 150 MiB of heap ({heap:.0f} MiB)')
        # A help source too large to preview is whole in its download.
        huge = neprogram.application(5400)
        status, _, _, output_name, output = native_run('HUGE.EXE', huge)
        entry = page.upload('HUGE.EXE', huge)
        page.wait.until(lambda d: entry.find_elements(By.CSS_SELECTOR, '.note'))
        check('preview is left out' in entry.find_element(By.CSS_SELECTOR, '.note').text,
              'a help source too large to preview says so')
        link = entry.find_element(By.CSS_SELECTOR, 'a.download')
        digest = page.driver.execute_async_script(DIGEST, link.get_attribute('href'))
        check(status == 0 and digest == [len(output), hashlib.sha256(output).hexdigest()],
              'a help source too large to preview is downloaded whole')
    finally:
        page.quit()
        server.shutdown()


def disk_and_policy_rows():
    # kvmenu.html from the disk works offline; index.html from the disk
    # says what to open instead.
    page = Page()
    try:
        page.open('file://' + os.path.join(site, 'kvmenu.html'))
        entry, _ = same_as_native(page, 'EDITPAD.EXE', open(os.path.join(samples, 'EDITPAD.EXE'), 'rb').read())
        shown_help(page, 'EDITPAD.EXE')
        page.driver.get('file://' + os.path.join(site, 'index.html'))
        message = page.driver.find_element(By.ID, 'not-started')
        check(message.is_displayed() and 'kvmenu.html' in message.text,
              'index.html from the disk says at once what to open')
        check(not page.driver.find_element(By.CSS_SELECTOR, '.choose-button').is_displayed(),
              'index.html from the disk offers no button that does nothing')

        # The worker lives under the page's policy: a fetch added to the
        # worker's code, in the served site and in kvmenu.html, is blocked.
        probe, probe_base = browser.serve(scratch)
        changed = os.path.join(scratch, 'site')
        shutil.copytree(site, changed)
        fetch = "fetch('%sprobe').catch(() => {});\n" % probe_base
        with open(os.path.join(changed, 'worker.js'), 'a') as f:
            f.write(fetch)
        single = open(os.path.join(changed, 'kvmenu.html'), encoding='utf-8').read()
        marker = '<script type="text/plain" id="kvmenu-worker">'
        with open(os.path.join(changed, 'kvmenu.html'), 'w', encoding='utf-8') as f:
            f.write(single.replace(marker, marker + fetch))
        server, base = browser.serve(changed)
        try:
            for address in (base + 'index.html', 'file://' + os.path.join(changed, 'kvmenu.html')):
                page.driver.get_log('browser')
                page.open(address)
                entry = page.upload('GO.EXE', neprogram.commands([b'&Go']))
                said = ' '.join(e['message'] for e in page.driver.get_log('browser'))
                check(entry.get_attribute('data-status') == '0', f'{address}: the changed worker runs')
                check('probe' in said and 'Content Security Policy' in said and not probe.requests,
                      f'{address}: a fetch from the worker to another origin is blocked')
        finally:
            server.shutdown()
            probe.shutdown()
    finally:
        page.quit()


try:
    served_rows()
    shelf_rows()
    memory_rows()
    disk_and_policy_rows()
finally:
    shutil.rmtree(scratch, ignore_errors=True)

print(f'{len(failures)} failures')
sys.exit(1 if failures else 0)
