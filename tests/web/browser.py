# What the page's test and its benchmark share: the site served on a free
# port of this machine, and a headless Chromium driven by Selenium, started
# as the machine allows (without its sandbox only when run as root, since
# it will not start as root with it).
import functools
import http.server
import os
import shutil
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def log_request(self, code='-', size='-'):
        try:
            code = int(code)
        except ValueError:
            pass
        self.server.requests.append((self.path, code))


def serve(site):
    """Serves the folder `site`; returns the server and the site's address.
    The server's `requests` lists each request's path and status."""
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(_QuietHandler, directory=site))
    server.requests = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, 'http://127.0.0.1:%d/' % server.server_address[1]


class Chromium:
    """Headless Chromium with a profile of its own, removed when it ends."""

    def __init__(self, chromium, chromedriver):
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        # Without the back-forward cache, a page left behind keeps none of
        # its files and workers while the next page is driven (or measured).
        for flag in ('--headless=new', '--disable-gpu', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
                     '--disable-features=BackForwardCache'):
            options.add_argument(flag)
        if hasattr(os, 'geteuid') and os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        self.profile = tempfile.mkdtemp()
        options.add_argument('--user-data-dir=' + self.profile)
        self.driver = webdriver.Chrome(service=Service(chromedriver), options=options)

    def quit(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
