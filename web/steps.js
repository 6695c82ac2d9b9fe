// Drawing a long list a part at a time, and taking one away: the first part
// at once, the rest in later tasks, so that no task of the page's main
// thread grows long however many items a list has.
const itemsPerStep = 200;

// Appends `make(item)` for each of `items` to `parent`, where it makes one.
// `current()` tells whether the list is still wanted; once it is not, the
// rest is dropped.
export function appendInSteps(parent, items, make, current = () => true) {
    const step = (from) => {
        if (!current())
            return;
        const part = document.createDocumentFragment();
        const to = Math.min(items.length, from + itemsPerStep);
        for (let i = from; i < to; ++i) {
            const made = make(items[i]);
            if (made)
                part.append(made);
        }
        parent.append(part);
        if (to < items.length)
            setTimeout(() => step(to), 0);
    };
    step(0);
}

// Takes `element` out of the page: hidden at once, its children removed a
// part at a time (removing thousands of items in one task took 30 ms).
export function removeInSteps(element) {
    element.hidden = true;
    const step = () => {
        for (let i = 0; i < itemsPerStep && element.lastChild; ++i)
            element.lastChild.remove();
        if (element.lastChild)
            setTimeout(step, 0);
        else
            element.remove();
    };
    step();
}
