// The menu tree as an ARIA tree: one item per topic, each menu's index at
// level 1, popups folded until opened. Only what is unfolded is drawn, a
// part at a time, so a tree of many thousands of entries stays quick. Keys
// as the ARIA tree pattern has them: up and down, right to open or go in,
// left to close or go out, Home and End, Enter or Space to show the topic,
// * to open all siblings.
import { appendInSteps, removeInSteps } from './steps.js';

export class MenuTree {
    // `element` is the <ul role="tree">; `onOpen(topic)` shows a topic.
    constructor(element, onOpen) {
        this.element = element;
        this.onOpen = onOpen;
        this.help = null;
        this.labels = new Map(); // menu number -> its label from the core
        this.items = new Map(); // topic -> its <li>
        this.selected = null;
        this.drawing = 0; // which help's tree is being drawn
        element.addEventListener('keydown', (event) => this.key(event));
    }

    // A new, empty tree in the place of the one shown, which goes a part at
    // a time.
    empty() {
        ++this.drawing;
        this.items.clear();
        this.selected = null;
        if (this.element.firstChild) {
            const fresh = this.element.cloneNode(false);
            fresh.addEventListener('keydown', (event) => this.key(event));
            this.element.before(fresh);
            this.element.removeAttribute('id');
            removeInSteps(this.element);
            this.element = fresh;
        }
    }

    // `help` is a HelpSource; `labels` the core's name or number of each menu.
    show(help, labels) {
        this.empty();
        this.help = help;
        this.labels = labels;
        const drawing = this.drawing;
        appendInSteps(this.element, help.roots(), (root) => this.drawn(root), () => drawing === this.drawing);
        const first = this.element.querySelector('[role="treeitem"]');
        if (first)
            first.tabIndex = 0;
    }

    clear() {
        this.empty();
        this.help = null;
    }

    // A new item for `topic`, or none where it was drawn already.
    drawn(topic) {
        return this.items.has(topic) ? null : this.item(topic);
    }

    item(topic) {
        const help = this.help;
        const li = document.createElement('li');
        li.setAttribute('role', 'treeitem');
        li.setAttribute('aria-level', String(help.level(topic)));
        li.setAttribute('aria-selected', 'false');
        li.tabIndex = -1;
        li.topic = topic;
        const label = document.createElement('span');
        label.className = 'label';
        const twisty = document.createElement('span');
        twisty.className = 'twisty';
        twisty.setAttribute('aria-hidden', 'true');
        const title = document.createElement('span');
        title.className = 'title';
        if (help.level(topic) === 1) {
            // A menu's index: its number and its resource's name or number.
            const number = help.menuNumber(topic);
            const name = this.labels.get(number);
            title.textContent = 'Menu ' + number + (name ? ': ' + name : '');
            title.classList.add('menu-label');
        } else {
            title.textContent = help.title(topic);
        }
        const id = document.createElement('span');
        id.className = 'identifier';
        id.textContent = help.id(topic);
        label.append(twisty, title, ' ', id);
        if (help.repeated(topic)) {
            const mark = document.createElement('span');
            mark.className = 'repeated';
            mark.textContent = 'written twice';
            label.append(' ', mark);
        }
        li.append(label);
        if (help.hasChildren(topic)) {
            li.setAttribute('aria-expanded', 'false');
            twisty.textContent = '▸';
            twisty.addEventListener('click', (event) => {
                event.stopPropagation();
                this.toggle(li);
            });
        }
        label.addEventListener('click', () => this.select(li));
        this.items.set(topic, li);
        return li;
    }

    expand(li) {
        if (li.getAttribute('aria-expanded') !== 'false')
            return;
        const group = document.createElement('ul');
        group.setAttribute('role', 'group');
        li.append(group);
        appendInSteps(group, this.help.children(li.topic), (child) => this.drawn(child), () => group.isConnected);
        li.setAttribute('aria-expanded', 'true');
        li.querySelector('.twisty').textContent = '▾';
    }

    collapse(li) {
        if (li.getAttribute('aria-expanded') !== 'true')
            return;
        const group = li.querySelector(':scope > [role="group"]');
        for (const item of group.querySelectorAll('[role="treeitem"]'))
            this.items.delete(item.topic);
        group.remove();
        li.setAttribute('aria-expanded', 'false');
        li.querySelector('.twisty').textContent = '▸';
        if (this.selected && !this.selected.isConnected)
            this.focus(li);
    }

    toggle(li) {
        if (li.getAttribute('aria-expanded') === 'true')
            this.collapse(li);
        else
            this.expand(li);
    }

    focus(li) {
        for (const item of this.element.querySelectorAll('[role="treeitem"][tabindex="0"]'))
            item.tabIndex = -1;
        li.tabIndex = 0;
        li.focus();
    }

    // The topic's item, drawn now if its list is still being drawn: the
    // items drawn so far are the first of their siblings, in order.
    itemOf(topic) {
        if (!this.items.has(topic)) {
            const parent = this.help.parent(topic);
            const list = parent < 0 ? this.element : this.items.get(parent).querySelector(':scope > [role="group"]');
            const siblings = parent < 0 ? this.help.roots() : this.help.children(parent);
            const part = document.createDocumentFragment();
            for (let i = list.children.length; i <= siblings.indexOf(topic); ++i)
                part.append(this.item(siblings[i]));
            list.append(part);
        }
        return this.items.get(topic);
    }

    // Shows `topic`, unfolding the tree down to it.
    open(topic) {
        const path = [];
        for (let ancestor = this.help.parent(topic); ancestor >= 0; ancestor = this.help.parent(ancestor))
            path.unshift(ancestor);
        for (const ancestor of path)
            this.expand(this.itemOf(ancestor));
        this.select(this.itemOf(topic));
    }

    select(li) {
        if (this.selected)
            this.selected.setAttribute('aria-selected', 'false');
        this.selected = li;
        li.setAttribute('aria-selected', 'true');
        this.focus(li);
        this.onOpen(li.topic);
    }

    // Focus to the selected item, or the first.
    focusTree() {
        const li = this.selected || this.element.querySelector('[role="treeitem"]');
        if (li)
            this.focus(li);
    }

    visible() {
        return [...this.element.querySelectorAll('[role="treeitem"]')];
    }

    key(event) {
        const li = event.target.closest('[role="treeitem"]');
        if (!li)
            return;
        const items = this.visible();
        const at = items.indexOf(li);
        const expanded = li.getAttribute('aria-expanded');
        switch (event.key) {
        case 'ArrowDown':
            if (at + 1 < items.length)
                this.focus(items[at + 1]);
            break;
        case 'ArrowUp':
            if (at > 0)
                this.focus(items[at - 1]);
            break;
        case 'ArrowRight':
            if (expanded === 'false')
                this.expand(li);
            else if (expanded === 'true' && li.querySelector('[role="treeitem"]'))
                this.focus(li.querySelector('[role="treeitem"]'));
            break;
        case 'ArrowLeft':
            if (expanded === 'true')
                this.collapse(li);
            else if (li.parentElement.closest('[role="treeitem"]'))
                this.focus(li.parentElement.closest('[role="treeitem"]'));
            break;
        case 'Home':
            this.focus(items[0]);
            break;
        case 'End':
            this.focus(items[items.length - 1]);
            break;
        case 'Enter':
        case ' ':
            this.select(li);
            break;
        case '*':
            for (const sibling of li.parentElement.children)
                this.expand(sibling);
            break;
        default:
            return;
        }
        event.preventDefault();
    }
}
