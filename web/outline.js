// The run's outline as the core hands it beside the help source (see
// src/program/webentry.cpp): every menu with its label and, when written,
// its index topic and its entries with their nesting, command id and
// topic; and the topics an update kept. The worker reads it into the nodes
// of the tree the page draws (`outlineNodes`): each written menu with its
// entries, then "Kept topics", the topics an update kept though their
// entries are gone, then "The author's topics", the help source's topics
// that are in no menu. Like the help's index, the nodes are typed arrays
// of numbers, with the menus' labels as bytes, which the page
// (`MenuOutline`) decodes only for the items it draws; an entry is shown
// by its topic's title.

// Fields of one node in `nodes`, `nodeFields` numbers each; -1 is none.
const KIND = 0;
const TOPIC = 1;          // its topic in the help's index
const PARENT = 2;
const FIRST_CHILD = 3;
const NEXT_SIBLING = 4;
const LEVEL = 5;          // each menu and each group at level 1
const NUMBER = 6;         // a menu's number, an entry's command id
const LABEL = 7;          // a menu's label: a byte range of `labels`
const nodeFields = 9;

export const nodeKinds = ['menu', 'entry', 'kept-topics', 'kept', 'authors-topics', 'authors'];
const MENU = 0;
const ENTRY = 1;
const KEPT_TOPICS = 2;
const KEPT = 3;
const AUTHORS_TOPICS = 4;
const AUTHORS = 5;

const ascii = new TextDecoder('ascii');

// The outline's fields: [start, end) byte ranges, each field ended by a NUL.
function fieldsOf(bytes) {
    const fields = [];
    let start = 0;
    for (let end = bytes.indexOf(0); end >= 0; start = end + 1, end = bytes.indexOf(0, start))
        fields.push(start, end);
    return fields;
}

// The nodes of the outline `bytes`; `topicOf(id)` gives the topic of an
// identifier in the help's index (or -1), `topicCount` the topics there.
// Returns { count, nodes, topicNodes, labels }: `topicNodes` the node of
// each topic, `labels` the bytes of the menus' labels.
export function outlineNodes(bytes, topicOf, topicCount) {
    const fields = fieldsOf(bytes);
    const text = (field) => ascii.decode(bytes.subarray(fields[2 * field], fields[2 * field + 1]));
    const made = [];
    const labels = [];
    let labelsLength = 0;
    const topicNodes = new Int32Array(topicCount).fill(-1);
    let lastRoot = -1;
    const lastChild = []; // the last child of each node, by node
    function add(kind, topic, parent, number, labelField = -1) {
        const node = made.length / nodeFields;
        const label = labelField < 0 ? bytes.subarray(0, 0)
            : bytes.subarray(fields[2 * labelField], fields[2 * labelField + 1]);
        labels.push(label);
        made.push(kind, topic, parent, -1, -1, parent < 0 ? 1 : made[parent * nodeFields + LEVEL] + 1, number,
                  labelsLength, labelsLength + label.length);
        labelsLength += label.length;
        const before = parent < 0 ? lastRoot : lastChild[parent] ?? -1;
        if (before >= 0)
            made[before * nodeFields + NEXT_SIBLING] = node;
        else if (parent >= 0)
            made[parent * nodeFields + FIRST_CHILD] = node;
        if (parent < 0)
            lastRoot = node;
        else
            lastChild[parent] = node;
        if (topic >= 0 && topicNodes[topic] < 0)
            topicNodes[topic] = node;
        return node;
    }
    const kept = [];
    const path = []; // the menu, then the entry open at each depth
    for (let at = 0; at < fields.length / 2;) {
        const record = text(at);
        if (record === 'menu') {
            path.length = 0;
            const index = text(at + 3);
            if (index !== '')
                path.push(add(MENU, topicOf(index), -1, Number(text(at + 1)), at + 2));
            at += 4;
        } else if (record === 'entry') {
            const depth = Number(text(at + 1));
            if (path.length > 0 && depth >= 1 && depth <= path.length) {
                path.length = depth;
                path.push(add(ENTRY, topicOf(text(at + 3)), path[depth - 1], Number(text(at + 2))));
            }
            at += 4;
        } else if (record === 'kept') {
            kept.push(topicOf(text(at + 1)));
            at += 2;
        } else {
            throw new Error('the core\'s outline has a record "' + record + '" this page does not know');
        }
    }
    if (kept.length > 0) {
        const group = add(KEPT_TOPICS, -1, -1, 0);
        for (const topic of kept)
            add(KEPT, topic, group, 0);
    }
    let authors = -1;
    for (let topic = 0; topic < topicCount; ++topic) {
        if (topicNodes[topic] >= 0)
            continue;
        if (authors < 0)
            authors = add(AUTHORS_TOPICS, -1, -1, 0);
        add(AUTHORS, topic, authors, 0);
    }
    const labelBytes = new Uint8Array(labelsLength);
    let at = 0;
    for (const label of labels) {
        labelBytes.set(label, at);
        at += label.length;
    }
    return { count: made.length / nodeFields, nodes: Int32Array.from(made), topicNodes, labels: labelBytes };
}

// Menu texts are bytes of the Windows code page.
const windows1252 = new TextDecoder('windows-1252');

// The tree on the page: the outline's nodes and labels, and the help whose
// topics they name (a HelpSource).
export class MenuOutline {
    constructor({ count, nodes, topicNodes, labels }, help) {
        this.labels = labels;
        this.count = count;
        this.nodes = nodes;
        this.topicNodes = topicNodes;
        this.help = help;
    }

    field(node, field) {
        return this.nodes[nodeFields * node + field];
    }

    kind(node) {
        return nodeKinds[this.field(node, KIND)];
    }

    topic(node) {
        return this.field(node, TOPIC);
    }

    nodeOf(topic) {
        return this.topicNodes[topic];
    }

    level(node) {
        return this.field(node, LEVEL);
    }

    parent(node) {
        return this.field(node, PARENT);
    }

    hasChildren(node) {
        return this.field(node, FIRST_CHILD) >= 0;
    }

    children(node) {
        const children = [];
        for (let child = this.field(node, FIRST_CHILD); child >= 0; child = this.field(child, NEXT_SIBLING))
            children.push(child);
        return children;
    }

    roots() {
        const roots = [];
        for (let root = this.count > 0 ? 0 : -1; root >= 0; root = this.field(root, NEXT_SIBLING))
            roots.push(root);
        return roots;
    }

    // What the tree shows of the node: a menu's number and label, a
    // group's name, or the title of the topic.
    title(node) {
        switch (this.field(node, KIND)) {
        case MENU:
            return 'Menu ' + this.field(node, NUMBER) + ': ' + windows1252.decode(this.labels.subarray(
                this.field(node, LABEL), this.field(node, LABEL + 1)));
        case KEPT_TOPICS:
            return 'Kept topics';
        case AUTHORS_TOPICS:
            return 'The author\'s topics';
        default:
            return this.topic(node) >= 0 ? this.help.title(this.topic(node)) : '';
        }
    }
}
