#!/usr/bin/python3
# The web page in headless Chromium, driven as a person drives it: files
# chosen with the file input, the tree unfolded, links and browse buttons
# clicked. Each run must show the native kvmenu's console lines and outcome,
# and offer its help source byte for byte, or none after a failure; nothing
# may be fetched from anywhere but the site itself.
# Usage: page_test.py SITE NATIVE_KVMENU SAMPLES_DIR
# Exits 77 (skipped) when Selenium or Chromium is missing.
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    import browser
except ImportError:
    print('skipped: Selenium is not installed (Debian package python3-selenium)')
    sys.exit(77)

site, native, samples = (os.path.abspath(arg) for arg in sys.argv[1:4])
chromium = shutil.which('chromium')
chromedriver = shutil.which('chromedriver')
if not chromium or not chromedriver:
    print('skipped: Chromium is not installed (Debian packages chromium and chromium-driver)')
    sys.exit(77)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED:', what)


def ne_program(texts, entries_per_template=1):
    """A 16-bit Windows program of one menu of commands `texts`; with
    `entries_per_template` above 1, that many table entries share it."""
    count = entries_per_template
    table_at = 128
    template_at = table_at + 2 + 8 + 12 * count + 8
    template = b'\0\0\0\0'
    for i, text in enumerate(texts):
        flags = 0x0080 if i == len(texts) - 1 else 0
        template += struct.pack('<HH', flags, i + 1) + text + b'\0'
    mz = bytearray(64)
    mz[0:2] = b'MZ'
    struct.pack_into('<i', mz, 60, 64)
    ne = bytearray(64)
    ne[0:2] = b'NE'
    struct.pack_into('<H', ne, 36, table_at - 64)
    struct.pack_into('<H', ne, 38, template_at + len(template) - 64)
    ne[54] = 2
    struct.pack_into('<H', ne, 62, 0x030A)
    table = struct.pack('<HHHi', 0, 0x8004, count, 0)
    for _ in range(count):
        table += struct.pack('<HHHHHH', template_at, 1, 0x1030, 0x8001, 0, 0)
    table += bytes(8)
    return bytes(mz) + bytes(ne) + table + template


def native_run(name, data):
    """kvmenu NAME natively, in a folder holding only the file."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        run = subprocess.run([native, name], cwd=folder, capture_output=True)
        made = [entry for entry in os.listdir(folder) if entry != name]
        output = open(os.path.join(folder, made[0]), 'rb').read() if len(made) == 1 else None
        return run.returncode, run.stdout, run.stderr, (made[0] if made else None), output


def lines(data):
    text = data.decode('latin-1')
    return [] if text == '' else text.removesuffix('\r\n').split('\r\n')


server, base = browser.serve(site)
chromium_run = browser.Chromium(chromium, chromedriver)
driver = chromium_run.driver
scratch = tempfile.mkdtemp()
try:
    driver.get(base + 'index.html')
    wait = WebDriverWait(driver, 120)
    wait.until(lambda d: d.find_element(By.ID, 'notice').get_attribute('textContent') != '')
    notice_bytes = native_run('--version', b'')[2]

    def upload(name, data):
        """Chooses the file `name` holding `data`; returns its entry once run."""
        path = os.path.join(scratch, name)
        with open(path, 'wb') as f:
            f.write(data)
        before = len(driver.find_elements(By.CSS_SELECTOR, '#file-list > li'))
        driver.find_element(By.ID, 'file-input').send_keys(path)
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, '#file-list > li[data-status]')) > before)
        return driver.find_elements(By.CSS_SELECTOR, '#file-list > li')[-1]

    def downloaded(entry):
        links = entry.find_elements(By.CSS_SELECTOR, 'a.download')
        if not links:
            return None, None
        data = driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'fetch(arguments[0]).then((r) => r.arrayBuffer()).then((b) => {'
            '  let s = ""; const a = new Uint8Array(b);'
            '  for (let i = 0; i < a.length; i += 0x8000) s += String.fromCharCode.apply(null, a.subarray(i, i + 0x8000));'
            '  done(btoa(s)); }).catch((e) => done("failed: " + e));', links[0].get_attribute('href'))
        if data.startswith('failed: '):
            check(False, 'the download can be fetched: ' + data)
            return links[0].get_attribute('download'), b''
        return links[0].get_attribute('download'), base64.b64decode(data)

    def same_as_native(name, data):
        status, stdout, stderr, output_name, output = native_run(name, data)
        entry = upload(name, data)
        check(entry.get_attribute('data-status') == str(status), f'{name}: status as the native run\'s ({status})')
        consoles = entry.find_elements(By.CSS_SELECTOR, 'pre.console')
        shown = consoles[0].get_attribute('textContent') if consoles else ''
        expected = '\n'.join(lines(stderr[len(notice_bytes):]) + lines(stdout))
        check(stderr.startswith(notice_bytes), f'{name}: the native run starts with the notice')
        check(shown == expected, f'{name}: console lines as the native run\'s')
        got_name, got = downloaded(entry)
        if status == 0:
            check(got_name == output_name and got == output, f'{name}: the download is the native help source')
        else:
            check(got is None, f'{name}: no download after a failure')
        return entry, output

    # The samples and a table of run cases: one fuzzing input for each kind
    # of thing the native run says first.
    entry, editpad = same_as_native('EDITPAD.EXE', open(os.path.join(samples, 'EDITPAD.EXE'), 'rb').read())
    same_as_native('SKETCH.EXE', open(os.path.join(samples, 'SKETCH.EXE'), 'rb').read())
    corpus = os.path.join(os.path.dirname(samples), 'fuzz', 'corpus')
    kinds = {}
    for name in sorted(os.listdir(corpus)):
        data = open(os.path.join(corpus, name), 'rb').read()
        said = lines(native_run('IN', data)[2][len(notice_bytes):])
        kind = said[1].split(' ')[0:3] if len(said) > 1 else []
        kinds.setdefault(' '.join(kind), data)
    for i, data in enumerate(kinds.values()):
        same_as_native(f'CASE{i}.EXE', data)

    # The tree of EDITPAD, unfolded in full: one item per topic.
    driver.find_elements(By.CSS_SELECTOR, 'button.show-help')[0].click()
    while True:
        folded = driver.find_elements(By.CSS_SELECTOR, '#menu-tree [aria-expanded="false"] > .label > .twisty')
        if not folded:
            break
        folded[0].click()
    items = driver.find_elements(By.CSS_SELECTOR, '#menu-tree [role="treeitem"]')
    check(len(items) == editpad.count(b'\r\n/topic '), 'one tree item per topic of the help source')
    check(all(item.get_attribute('aria-level') for item in items), 'every tree item has its level')
    check(items[0].get_attribute('aria-level') == '1', 'the index topic is at level 1')

    # A link of the preview opens its topic; the browse sequence steps
    # through the topics that share it, in the help's order.
    preview = driver.find_element(By.ID, 'topic-preview')
    first_link = preview.find_elements(By.CSS_SELECTOR, 'button.topic-link')[0]
    first_link.click()
    topic_ids = [line[7:].decode() for line in editpad.split(b'\r\n') if line.startswith(b'/topic ')]
    browse_of = {}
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

    # Texts from the file and its name stay text.
    hostile_name = '<b onclick=alert(1)>x.EXE'
    entry, _ = same_as_native(hostile_name, ne_program([b'<b onclick=alert(1)>', b'&Go']))
    check(entry.find_element(By.CSS_SELECTOR, '.file-name').text == hostile_name, 'a file name shows as its characters')
    check(not driver.find_elements(By.CSS_SELECTOR, '#file-list b, #menu-tree b, #topic-preview b'),
          'no markup made from a file or its name')
    driver.find_element(By.CSS_SELECTOR, '#menu-tree [aria-expanded="false"] > .label > .twisty').click()
    titles = [t.get_attribute('textContent') for t in driver.find_elements(By.CSS_SELECTOR, '#menu-tree .title')]
    check('<b onclick=alert(1)>' in titles, 'a menu text shows as its characters')

    # A text file and a 32-bit program fail with their message; a hostile
    # table whose entries share one template ends with its warnings; a good
    # file after each of them works.
    pe = bytearray(ne_program([b'&Go']))
    pe[64:66] = b'PE'
    for name, data in (('NOTES.TXT', b'just some text\n'), ('WIN32.EXE', bytes(pe)),
                       ('SHARED.EXE', ne_program([b'&Go'], 2000))):
        entry, output = same_as_native(name, data)
        if output is not None:
            check(len(output) <= 200 * len(data) + (1 << 20), f'{name}: the output stays within its bound')
        same_as_native('AFTER.EXE', ne_program([b'&After']))

    # No request left the site, and the policy that forbids any is in place.
    names = driver.execute_script('return performance.getEntriesByType("resource").map((e) => e.name)')
    check(all(name.startswith(base) or name.startswith('blob:') for name in names),
          'every resource the page loaded is the site\'s own')
    policy = driver.find_element(By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]').get_attribute('content')
    check("default-src 'none'" in policy and "connect-src 'self'" in policy, 'the Content-Security-Policy is in place')
finally:
    chromium_run.quit()
    server.shutdown()
    shutil.rmtree(scratch, ignore_errors=True)

print(f'{len(failures)} failures')
sys.exit(1 if failures else 0)
