// The menu tree as an ARIA tree, drawn from the core's outline (a
// MenuOutline): each menu at level 1 with its index topic, an item per
// topic, popups folded until opened, then the kept topics of an update and
// the author's own topics under headings of their own. Only what is
// unfolded is drawn, a part at a time, so a tree of many thousands of
// entries stays quick. Keys as the ARIA tree pattern has them: up and down,
// right to open or go in, left to close or go out, Home and End, Enter or
// Space to show the topic, * to open all siblings.
import { appendInSteps, removeInSteps } from './steps.js';

export class MenuTree {
    // `element` is the <ul role="tree">; `onOpen(node)` shows a node's topic.
    constructor(element, onOpen) {
        this.element = element;
        this.onOpen = onOpen;
        this.outline = null;
        this.items = new Map(); // node -> its <li>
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

    // `outline` is a MenuOutline.
    show(outline) {
        this.empty();
        this.outline = outline;
        const drawing = this.drawing;
        appendInSteps(this.element, outline.roots(), (root) => this.drawn(root), () => drawing === this.drawing);
        const first = this.element.querySelector('[role="treeitem"]');
        if (first)
            first.tabIndex = 0;
    }

    clear() {
        this.empty();
        this.outline = null;
    }

    // A new item for `node`, or none where it was drawn already.
    drawn(node) {
        return this.items.has(node) ? null : this.item(node);
    }

    item(node) {
        const outline = this.outline;
        const help = outline.help;
        const topic = outline.topic(node);
        const li = document.createElement('li');
        li.setAttribute('role', 'treeitem');
        li.setAttribute('aria-level', String(outline.level(node)));
        li.setAttribute('aria-selected', 'false');
        li.tabIndex = -1;
        li.node = node;
        const label = document.createElement('span');
        label.className = 'label';
        const twisty = document.createElement('span');
        twisty.className = 'twisty';
        twisty.setAttribute('aria-hidden', 'true');
        const title = document.createElement('span');
        title.className = 'title';
        title.textContent = outline.title(node);
        if (outline.level(node) === 1)
            title.classList.add('menu-label');
        label.append(twisty, title);
        if (topic >= 0) {
            const id = document.createElement('span');
            id.className = 'identifier';
            id.textContent = help.id(topic);
            label.append(' ', id);
        }
        if (topic >= 0 && help.repeated(topic)) {
            const mark = document.createElement('span');
            mark.className = 'repeated';
            mark.textContent = 'written twice';
            label.append(' ', mark);
        }
        li.append(label);
        if (outline.hasChildren(node)) {
            li.setAttribute('aria-expanded', 'false');
            twisty.textContent = '▸';
            twisty.addEventListener('click', (event) => {
                event.stopPropagation();
                this.toggle(li);
            });
        }
        label.addEventListener('click', () => this.select(li));
        this.items.set(node, li);
        return li;
    }

    expand(li) {
        if (li.getAttribute('aria-expanded') !== 'false')
            return;
        const group = document.createElement('ul');
        group.setAttribute('role', 'group');
        li.append(group);
        appendInSteps(group, this.outline.children(li.node), (child) => this.drawn(child), () => group.isConnected);
        li.setAttribute('aria-expanded', 'true');
        li.querySelector('.twisty').textContent = '▾';
    }

    collapse(li) {
        if (li.getAttribute('aria-expanded') !== 'true')
            return;
        const group = li.querySelector(':scope > [role="group"]');
        for (const item of group.querySelectorAll('[role="treeitem"]'))
            this.items.delete(item.node);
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

    // The node's item, drawn now if its list is still being drawn: the
    // items drawn so far are the first of their siblings, in order.
    itemOf(node) {
        if (!this.items.has(node)) {
            const parent = this.outline.parent(node);
            const list = parent < 0 ? this.element : this.items.get(parent).querySelector(':scope > [role="group"]');
            const siblings = parent < 0 ? this.outline.roots() : this.outline.children(parent);
            const part = document.createDocumentFragment();
            for (let i = list.children.length; i <= siblings.indexOf(node); ++i)
                part.append(this.item(siblings[i]));
            list.append(part);
        }
        return this.items.get(node);
    }

    // Shows the item of `topic`, unfolding the tree down to it.
    open(topic) {
        const node = this.outline.nodeOf(topic);
        if (node < 0)
            return;
        const path = [];
        for (let ancestor = this.outline.parent(node); ancestor >= 0; ancestor = this.outline.parent(ancestor))
            path.unshift(ancestor);
        for (const ancestor of path)
            this.expand(this.itemOf(ancestor));
        this.select(this.itemOf(node));
    }

    select(li) {
        if (this.selected)
            this.selected.setAttribute('aria-selected', 'false');
        this.selected = li;
        li.setAttribute('aria-selected', 'true');
        this.focus(li);
        this.onOpen(li.node);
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
