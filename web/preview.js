// One topic as the help will show it: its title, its heading, its
// paragraph, its links, each opening the topic it leads to, and the browse
// sequence, previous and next among the topics that share it, in the help's
// order.

export class TopicPreview {
    // `element` holds the preview; `onOpen(node)` opens another topic.
    constructor(element, onOpen) {
        this.element = element;
        this.onOpen = onOpen;
    }

    // `nodes` are every topic's node in the help's order, `node` the one to show.
    show(node, nodes) {
        const topic = node.topic;
        const title = document.createElement('h3');
        title.textContent = topic.title;
        const heading = document.createElement('div');
        heading.className = 'topic-heading';
        heading.textContent = topic.heading;
        const paragraph = document.createElement('p');
        paragraph.className = 'topic-paragraph';
        paragraph.textContent = topic.paragraph;
        const links = document.createElement('div');
        links.className = 'topic-links';
        node.children.forEach((child, i) => {
            const button = document.createElement('button');
            button.type = 'button';
            button.className = 'topic-link';
            button.textContent = topic.links[i].title;
            button.addEventListener('click', () => this.onOpen(child));
            const para = document.createElement('p');
            para.append(button);
            links.append(para);
        });
        const browse = document.createElement('div');
        browse.className = 'browse';
        const sequence = nodes.filter((other) => other.topic.browse === topic.browse);
        const at = sequence.indexOf(node);
        browse.append(this.browseButton('Previous', 'browse-previous', sequence[at - 1]),
                      this.browseButton('Next', 'browse-next', sequence[at + 1]));
        const label = document.createElement('p');
        label.className = 'browse-sequence';
        label.textContent = 'Browse sequence ' + topic.browse + ': ' + (at + 1) + ' of ' + sequence.length;
        browse.prepend(label);
        const id = document.createElement('p');
        id.className = 'identifier';
        id.textContent = 'Topic ' + topic.id;
        this.element.replaceChildren(title, id, heading, paragraph, links, browse);
        this.element.dataset.topic = String(node.topic.id);
    }

    browseButton(text, className, target) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = className;
        button.textContent = text;
        button.disabled = target === undefined;
        if (target !== undefined)
            button.addEventListener('click', () => this.onOpen(target));
        return button;
    }
}
