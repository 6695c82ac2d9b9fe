// Reading a help source as kvmenu writes it: its topics in order, each with
// its identifier, title, browse sequence, heading, paragraph and links, and
// the menus' trees, rebuilt from the order in which kvmenu writes them (a
// topic, then the topics of its links, each with everything below it).

// The help source's bytes as text: one character per byte, as the help
// compiler reads them.
export function textOf(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    return text;
}

export function parseTopics(text) {
    const topics = [];
    let topic = null;
    let inPara = false;
    for (const rawLine of text.split('\r\n')) {
        const line = rawLine.startsWith('    ') ? rawLine.slice(4) : rawLine;
        if (rawLine.startsWith('/topic ')) {
            topic = { id: rawLine.slice(7), title: '', browse: '', heading: '', paragraph: '', links: [] };
            topics.push(topic);
        } else if (topic === null) {
            continue;
        } else if (rawLine === '/endtopic') {
            topic = null;
        } else if (line.startsWith('/title ')) {
            topic.title = line.slice(7);
        } else if (line.startsWith('/browse ')) {
            topic.browse = line.slice(8).replace(/,AUTO$/, '');
        } else if (line.startsWith('/text \\b\\fs40,')) {
            topic.heading = line.slice('/text \\b\\fs40,'.length);
        } else if (line.startsWith('/link ')) {
            // The identifier holds letters, digits and underscores only; the
            // title follows the first comma.
            const link = line.slice(6);
            const comma = link.indexOf(',');
            topic.links.push({ id: link.slice(0, comma), title: link.slice(comma + 1) });
        } else if (line.startsWith('/para')) {
            inPara = true;
        } else if (line === '/endpara') {
            inPara = false;
        } else if (inPara && !line.startsWith('/') && line !== '') {
            topic.paragraph = line;
        }
    }
    return topics;
}

// The trees of the menus: one node per topic, { topic, level, parent,
// children }, each menu's index topic at level 1, as { roots, nodes }, the
// nodes in the help's order. An identifier written twice in one menu is
// marked `repeated` on every topic that carries it.
export function buildTrees(topics) {
    const seen = new Map();
    for (const topic of topics)
        seen.set(topic.id, (seen.get(topic.id) || 0) + 1);
    for (const topic of topics)
        topic.repeated = seen.get(topic.id) > 1;

    const roots = [];
    const nodes = [];
    let at = 0;
    // Iterative, since the menus nest up to 64 levels and a menu may hold
    // many thousands of entries.
    while (at < topics.length) {
        const root = { topic: topics[at], level: 1, parent: null, children: [] };
        nodes.push(root);
        ++at;
        const stack = [{ node: root, next: 0 }];
        while (stack.length > 0) {
            const top = stack[stack.length - 1];
            if (top.next >= top.node.topic.links.length || at >= topics.length) {
                stack.pop();
                continue;
            }
            const link = top.node.topic.links[top.next++];
            if (topics[at].id !== link.id) {
                // Not written by kvmenu's walk: the rest starts a menu of its own.
                stack.length = 0;
                break;
            }
            const child = { topic: topics[at], level: top.node.level + 1, parent: top.node, children: [] };
            nodes.push(child);
            ++at;
            top.node.children.push(child);
            stack.push({ node: child, next: 0 });
        }
        roots.push(root);
    }
    return { roots, nodes };
}
