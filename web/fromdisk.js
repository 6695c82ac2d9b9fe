// Opened from the disk, index.html cannot run: browsers load no module
// scripts from files. A plain script still runs, and says so at once, in
// the place of a page that would look ready and do nothing. (kvmenu.html,
// the page that works from the disk, leaves this script out.)
if (location.protocol === 'file:') {
    document.getElementById('not-started').classList.add('at-once');
    document.querySelector('main').hidden = true;
}
