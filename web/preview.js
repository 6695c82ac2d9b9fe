// One topic as the help will show it: its heading (the title, once), its
// paragraph, its links, each opening the topic it leads to, and the browse
// sequence, previous and next among the topics that share it, in the help's
// order.
import { appendInSteps } from './steps.js';

export class TopicPreview {
    // `element` holds the preview; `onOpen(topic)` opens another topic.
    constructor(element, onOpen) {
        this.element = element;
        this.onOpen = onOpen;
        this.shown = 0; // which topic's links are being drawn
    }

    clear() {
        ++this.shown;
        this.element.replaceChildren();
        delete this.element.dataset.topic;
    }

    // `help` is a HelpSource, `topic` the topic to show, `kind` what the
    // tree holds it for (see outline.js): a topic an update kept, or one of
    // the author's, says so.
    show(help, topic, kind = 'entry') {
        const shown = ++this.shown;
        const heading = document.createElement('h3');
        heading.className = 'topic-heading';
        heading.textContent = help.heading(topic);
        const id = document.createElement('p');
        id.className = 'identifier';
        id.textContent = 'Topic ' + help.id(topic);
        const paragraph = document.createElement('p');
        paragraph.className = 'topic-paragraph';
        paragraph.textContent = help.paragraph(topic);
        const links = document.createElement('ul');
        links.className = 'topic-links';
        links.setAttribute('aria-label', 'Links');
        appendInSteps(links, help.children(topic), (child) => {
            const button = document.createElement('button');
            button.type = 'button';
            button.className = 'topic-link';
            button.textContent = help.linkTitle(child);
            button.addEventListener('click', () => this.onOpen(child));
            const item = document.createElement('li');
            item.append(button);
            return item;
        }, () => shown === this.shown);
        const place = help.browsePlace(topic);
        const browse = document.createElement('nav');
        browse.className = 'browse';
        browse.setAttribute('aria-label', 'Browse sequence');
        const label = document.createElement('p');
        label.className = 'browse-sequence';
        label.textContent = 'Browse sequence ' + help.browse(topic) + ': ' + place.at + ' of ' + place.length;
        browse.append(label, this.browseButton('Previous', 'browse-previous', place.previous),
                      this.browseButton('Next', 'browse-next', place.next));
        const said = [];
        if (kind === 'kept' || kind === 'authors') {
            const whose = document.createElement('p');
            whose.className = 'whose';
            whose.textContent = kind === 'kept' ? 'Kept by the update: its menu entry is gone.'
                : 'A topic of the author\'s, in no menu.';
            said.push(whose);
        }
        this.element.replaceChildren(heading, id, ...said, paragraph, ...(links.firstChild ? [links] : []), browse);
        this.element.dataset.topic = help.id(topic);
    }

    browseButton(text, className, target) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = className;
        button.textContent = text;
        button.disabled = target < 0;
        if (target >= 0)
            button.addEventListener('click', () => this.onOpen(target));
        return button;
    }
}
