// The menu tree as an ARIA tree: one item per topic, each menu's index at
// level 1, popups folded until opened. Only what is unfolded is drawn, so a
// tree of many thousands of entries stays quick. Keys as the ARIA tree
// pattern has them: up and down, right to open or go in, left to close or
// go out, Home and End, Enter or Space to show the topic, * to open all
// siblings.

export class MenuTree {
    // `element` is the <ul role="tree">; `onOpen(node)` shows a node's topic.
    constructor(element, onOpen) {
        this.element = element;
        this.onOpen = onOpen;
        this.items = new Map(); // node -> its <li>
        this.selected = null;
        element.addEventListener('keydown', (event) => this.key(event));
    }

    show(roots) {
        this.element.replaceChildren();
        this.items.clear();
        this.selected = null;
        for (const root of roots)
            this.element.append(this.item(root));
        const first = this.element.querySelector('[role="treeitem"]');
        if (first)
            first.tabIndex = 0;
    }

    item(node) {
        const li = document.createElement('li');
        li.setAttribute('role', 'treeitem');
        li.setAttribute('aria-level', String(node.level));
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
        title.textContent = node.topic.title;
        const id = document.createElement('span');
        id.className = 'identifier';
        id.textContent = node.topic.id;
        label.append(twisty, title, id);
        if (node.topic.repeated) {
            const mark = document.createElement('span');
            mark.className = 'repeated';
            mark.textContent = 'written twice';
            label.append(mark);
        }
        li.append(label);
        if (node.children.length > 0) {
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
        for (const child of li.node.children)
            group.append(this.item(child));
        li.append(group);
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

    // Shows `node`'s topic, unfolding the tree down to it.
    open(node) {
        const path = [];
        for (let ancestor = node.parent; ancestor; ancestor = ancestor.parent)
            path.unshift(ancestor);
        for (const ancestor of path)
            this.expand(this.items.get(ancestor));
        this.select(this.items.get(node));
    }

    select(li) {
        if (this.selected)
            this.selected.setAttribute('aria-selected', 'false');
        this.selected = li;
        li.setAttribute('aria-selected', 'true');
        this.focus(li);
        this.onOpen(li.node);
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
            else if (expanded === 'true')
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
