// Reading a help source as kvmenu writes it, in one place, by the rows of
// the core's own topic format (topicformat.js, which the build writes from
// src/helpsrc/topicformat.h). The worker reads it (`indexHelpSource`): one
// pass over its lines gives, for each topic, the byte ranges of its
// identifier, title, browse sequence, heading, paragraph and links, and its
// place in its menu's tree, rebuilt from the order in which kvmenu writes
// topics (a topic, then the topics of its links, each with everything below
// it). All of that is typed arrays, which cross to the page without a copy;
// the page (`HelpSource`) decodes a topic's texts only when it draws them,
// so a help of a hundred thousand topics costs the page no work until it is
// looked at.

import { topicRows } from './topicformat.js';

// A help source larger than this is offered for download but not shown:
// the page would have to keep it and its index in memory.
export const previewLimit = 128 << 20;

// Fields of one topic in `topics`, `topicFields` numbers each. Byte ranges
// are a start and an end; topics are numbered from 0 in the help's order,
// -1 is none.
const ID = 0;
const TITLE = 2;
const BROWSE = 4;
const HEADING = 6;
const PARAGRAPH = 8;
const LINK_TITLE = 10;     // the title of the link that leads to the topic
const PARENT = 12;
const FIRST_CHILD = 13;
const NEXT_SIBLING = 14;
const LEVEL = 15;          // each menu's index topic is at level 1
const BROWSE_PREVIOUS = 16;
const BROWSE_NEXT = 17;
const BROWSE_AT = 18;      // its place in its browse sequence, from 1
const BROWSE_LENGTH = 19;
const REPEATED = 20;       // 1 where another topic has the same identifier
const FIRST_LINK = 21;
const LINK_COUNT = 22;
const topicFields = 23;
// Fields of one link in `links`: its identifier's and its title's ranges.
const linkFields = 4;

// The lines a topic is read by, from the core's rows by their roles: the
// text of a row before its first slot, and after its last. Inside a topic
// the directives may stand without the rows' indentation.
const rowOf = (role) => topicRows.find((row) => row.role === role);
const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const indentation = /^ */.exec(rowOf('title').texts[0])[0].length;
const before = (role) => bytesOf(rowOf(role).texts[0].slice(indentation));
const after = (role) => bytesOf(rowOf(role).texts.at(-1));
const topicLine = bytesOf(rowOf('topic').texts[0]);
const endTopicLine = bytesOf(rowOf('end').texts[0]);
const titleLine = before('title');
const browseLine = before('browse');
const browseEnd = after('browse');
const headingLine = before('heading');
const linkLine = before('link');
// A link's identifier ends where the text before its title starts.
const linkTitleStart = bytesOf(rowOf('link').texts[rowOf('link').slots.indexOf('LTITLE')]);
const paraLine = before('paragraphOpen');
const endParaLine = before('paragraphClose');
const CR = 13;
const LF = 10;
const SPACE = 32;
const SLASH = 47; // what the help compiler's directives begin with

function startsWith(bytes, at, end, prefix) {
    if (end - at < prefix.length)
        return false;
    for (let i = 0; i < prefix.length; ++i) {
        if (bytes[at + i] !== prefix[i])
            return false;
    }
    return true;
}

// Whether the line from `at` to `end` begins with the rows' indentation.
function indented(bytes, at, end) {
    if (end - at < indentation)
        return false;
    for (let i = 0; i < indentation; ++i) {
        if (bytes[at + i] !== SPACE)
            return false;
    }
    return true;
}

function sameBytes(bytes, start, end, otherStart, otherEnd) {
    if (end - start !== otherEnd - otherStart)
        return false;
    for (let i = 0; i < end - start; ++i) {
        if (bytes[start + i] !== bytes[otherStart + i])
            return false;
    }
    return true;
}

// Menu texts are bytes of the Windows code page.
const windows1252 = new TextDecoder('windows-1252');

// One character per byte (windows-1252 gives each byte a character of its
// own): a key for a map, not a text to show. A decoder takes a line of any
// length, where an argument list would overflow the stack.
function keyOf(bytes, start, end) {
    return windows1252.decode(bytes.subarray(start, end));
}

// A reader of the index's topics by identifier: each call with an
// identifier gives the next topic of that identifier in the help's order,
// or -1 when none is left, so that an identifier written twice names each
// of its topics in turn.
export function topicsByIdentifier(bytes, { count, topics }) {
    const byIdentifier = new Map();
    for (let t = count - 1; t >= 0; --t) {
        const id = keyOf(bytes, topics[topicFields * t + ID], topics[topicFields * t + ID + 1]);
        const later = byIdentifier.get(id);
        if (later)
            later.push(t);
        else
            byIdentifier.set(id, [t]);
    }
    return (id) => {
        const left = byIdentifier.get(id);
        return left && left.length > 0 ? left.pop() : -1;
    };
}

// Grows a typed array by doubling.
function room(array, needed) {
    if (needed <= array.length)
        return array;
    const larger = new Int32Array(Math.max(needed, 2 * array.length));
    larger.set(array);
    return larger;
}

// How many topics the help source holds, counting at most `most`: after a
// program without menus, none (it holds the banner alone).
export function countTopics(bytes, most = Infinity) {
    let count = 0;
    for (let at = bytes.indexOf(topicLine[0]); at >= 0 && count < most; at = bytes.indexOf(topicLine[0], at + 1)) {
        if ((at === 0 || bytes[at - 1] === LF) && startsWith(bytes, at, bytes.length, topicLine))
            ++count;
    }
    return count;
}

// The index of the help source `bytes` (a Uint8Array), as { count, topics,
// links }: `count` topics, their fields in the Int32Array `topics`, their
// links in the Int32Array `links`.
export function indexHelpSource(bytes) {
    let topics = new Int32Array(topicFields * 1024);
    let links = new Int32Array(linkFields * 1024);
    let count = 0;
    let linkCount = 0;
    let topic = -1; // the field offset of the topic being read
    let inPara = false;
    const length = bytes.length;
    let lineStart = 0;
    while (lineStart < length) {
        // Lines end in CR LF; a lone LF belongs to its line.
        let lineEnd = bytes.indexOf(LF, lineStart);
        while (lineEnd >= 0 && (lineEnd === lineStart || bytes[lineEnd - 1] !== CR))
            lineEnd = bytes.indexOf(LF, lineEnd + 1);
        const next = lineEnd < 0 ? length : lineEnd + 1;
        const end = lineEnd < 0 ? length : lineEnd - 1;
        if (startsWith(bytes, lineStart, end, topicLine)) {
            topics = room(topics, topicFields * (count + 1));
            topic = topicFields * count++;
            topics.fill(0, topic, topic + topicFields);
            topics[topic + ID] = lineStart + topicLine.length;
            topics[topic + ID + 1] = end;
            topics[topic + FIRST_LINK] = linkCount;
            inPara = false;
        } else if (topic >= 0) {
            let at = lineStart;
            if (indented(bytes, at, end))
                at += indentation;
            if (end - lineStart === endTopicLine.length && startsWith(bytes, lineStart, end, endTopicLine)) {
                topic = -1;
            } else if (startsWith(bytes, at, end, titleLine)) {
                topics[topic + TITLE] = at + titleLine.length;
                topics[topic + TITLE + 1] = end;
            } else if (startsWith(bytes, at, end, browseLine)) {
                let sequenceEnd = end;
                if (end - at - browseLine.length >= browseEnd.length &&
                    startsWith(bytes, end - browseEnd.length, end, browseEnd))
                    sequenceEnd -= browseEnd.length;
                topics[topic + BROWSE] = at + browseLine.length;
                topics[topic + BROWSE + 1] = sequenceEnd;
            } else if (startsWith(bytes, at, end, headingLine)) {
                topics[topic + HEADING] = at + headingLine.length;
                topics[topic + HEADING + 1] = end;
            } else if (startsWith(bytes, at, end, linkLine)) {
                // The identifier holds letters, digits and underscores only;
                // the title follows the first text that starts it.
                let titleStart = at + linkLine.length;
                while (titleStart < end && (bytes[titleStart] !== linkTitleStart[0] ||
                                            !startsWith(bytes, titleStart, end, linkTitleStart)))
                    ++titleStart;
                links = room(links, linkFields * (linkCount + 1));
                const link = linkFields * linkCount++;
                links[link] = at + linkLine.length;
                links[link + 1] = titleStart;
                links[link + 2] = Math.min(titleStart + linkTitleStart.length, end);
                links[link + 3] = end;
                ++topics[topic + LINK_COUNT];
            } else if (startsWith(bytes, at, end, endParaLine) && end - at === endParaLine.length) {
                inPara = false;
            } else if (startsWith(bytes, at, end, paraLine)) {
                inPara = true;
            } else if (inPara && at < end && bytes[at] !== SLASH) {
                topics[topic + PARAGRAPH] = at;
                topics[topic + PARAGRAPH + 1] = end;
            }
        }
        lineStart = next;
    }
    topics = topics.slice(0, topicFields * count);
    links = links.slice(0, linkFields * linkCount);
    linkTrees(bytes, topics, links, count);
    linkSequences(bytes, topics, count);
    return { count, topics, links };
}

// The menus' trees: each topic below the topic whose link leads to it. A
// topic that is not the one its parent's next link names was not written by
// kvmenu's walk: it and what follows start a tree of their own.
function linkTrees(bytes, topics, links, count) {
    const stack = []; // topics whose links are being followed, with the next link of each
    let previousRoot = -1;
    for (let t = 0; t < count; ++t) {
        const here = topicFields * t;
        topics[here + FIRST_CHILD] = -1;
        topics[here + NEXT_SIBLING] = -1;
        let parent = -1;
        // Iterative, since the menus nest up to 64 levels.
        while (stack.length > 0) {
            const top = stack[stack.length - 1];
            const above = topicFields * top.topic;
            if (top.next >= topics[above + LINK_COUNT]) {
                stack.pop();
                continue;
            }
            const link = linkFields * (topics[above + FIRST_LINK] + top.next);
            if (sameBytes(bytes, links[link], links[link + 1], topics[here + ID], topics[here + ID + 1])) {
                parent = top.topic;
                topics[here + LINK_TITLE] = links[link + 2];
                topics[here + LINK_TITLE + 1] = links[link + 3];
                if (top.next === 0)
                    topics[above + FIRST_CHILD] = t;
                else
                    topics[topicFields * top.lastChild + NEXT_SIBLING] = t;
                top.lastChild = t;
                ++top.next;
            } else {
                stack.length = 0;
            }
            break;
        }
        topics[here + PARENT] = parent;
        if (parent < 0) {
            topics[here + LEVEL] = 1;
            if (previousRoot >= 0)
                topics[topicFields * previousRoot + NEXT_SIBLING] = t;
            previousRoot = t;
        } else {
            topics[here + LEVEL] = topics[topicFields * parent + LEVEL] + 1;
        }
        stack.push({ topic: t, next: 0, lastChild: -1 });
    }
}

// The browse sequences (previous, next, place and length among the topics
// that share one, in the help's order), and the identifiers written twice.
function linkSequences(bytes, topics, count) {
    const sequences = new Map(); // browse sequence -> { last, length }
    const identifiers = new Map(); // identifier -> first topic, or -1 once repeated
    for (let t = 0; t < count; ++t) {
        const here = topicFields * t;
        const key = keyOf(bytes, topics[here + BROWSE], topics[here + BROWSE + 1]);
        const sequence = sequences.get(key);
        topics[here + BROWSE_NEXT] = -1;
        if (sequence === undefined) {
            topics[here + BROWSE_PREVIOUS] = -1;
            sequences.set(key, { first: t, last: t, length: 1 });
        } else {
            topics[here + BROWSE_PREVIOUS] = sequence.last;
            topics[topicFields * sequence.last + BROWSE_NEXT] = t;
            sequence.last = t;
            ++sequence.length;
        }
        topics[here + BROWSE_AT] = sequence === undefined ? 1 : sequence.length;
        const id = keyOf(bytes, topics[here + ID], topics[here + ID + 1]);
        const first = identifiers.get(id);
        if (first === undefined) {
            identifiers.set(id, t);
        } else {
            topics[here + REPEATED] = 1;
            if (first >= 0)
                topics[topicFields * first + REPEATED] = 1;
            identifiers.set(id, -1);
        }
    }
    for (const sequence of sequences.values()) {
        for (let t = sequence.first; t >= 0; t = topics[topicFields * t + BROWSE_NEXT])
            topics[topicFields * t + BROWSE_LENGTH] = sequence.length;
    }
}

// The help on the page: its bytes and their index, read topic by topic.
export class HelpSource {
    constructor(bytes, { count, topics, links }) {
        this.bytes = bytes;
        this.count = count;
        this.topics = topics;
        this.links = links;
    }

    text(topic, field) {
        const at = topicFields * topic + field;
        return windows1252.decode(this.bytes.subarray(this.topics[at], this.topics[at + 1]));
    }

    // The identifier is letters, digits and underscores: no decoding needed.
    id(topic) {
        const at = topicFields * topic + ID;
        return keyOf(this.bytes, this.topics[at], this.topics[at + 1]);
    }

    title(topic) {
        return this.text(topic, TITLE);
    }

    heading(topic) {
        return this.text(topic, HEADING);
    }

    paragraph(topic) {
        return this.text(topic, PARAGRAPH);
    }

    browse(topic) {
        return this.text(topic, BROWSE);
    }

    // The title of the link in the parent's topic that leads here.
    linkTitle(topic) {
        return this.text(topic, LINK_TITLE);
    }

    field(topic, field) {
        return this.topics[topicFields * topic + field];
    }

    repeated(topic) {
        return this.field(topic, REPEATED) === 1;
    }

    children(topic) {
        const children = [];
        for (let child = this.field(topic, FIRST_CHILD); child >= 0; child = this.field(child, NEXT_SIBLING))
            children.push(child);
        return children;
    }

    // { previous, next, at, length } of the topic's browse sequence.
    browsePlace(topic) {
        return {
            previous: this.field(topic, BROWSE_PREVIOUS),
            next: this.field(topic, BROWSE_NEXT),
            at: this.field(topic, BROWSE_AT),
            length: this.field(topic, BROWSE_LENGTH),
        };
    }
}
