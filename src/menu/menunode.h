// The menu model: one menu's entries as a tree of named nodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

// One named entry. A popup's entries hang below it as `child`'s list.
struct MENUNODE {
    std::string_view name;        // the raw entry text, never empty; kept by the tree
    // The number the program is handed when the entry is chosen; 0 for a
    // popup, which hands none, and for an entry whose template says 0.
    std::uint32_t commandId = 0;
    MENUNODE* sibling = nullptr;  // next entry of the same list
    MENUNODE* child = nullptr;    // first entry of the popup's list
};

// One menu's tree: its top-level list, and the nodes and texts of every
// list. All are freed together with it, without recursion however long or
// deep the lists are.
class MenuTree {
public:
    MENUNODE* menuRoot = nullptr; // first top-level entry; none for an empty menu

    // A new node named `name` (copied into the tree), with the list that
    // starts at `child` below it, behind `last` in its list; `last` is none
    // for the first node of a list; `commandId` is the entry's (0 for a
    // popup). Returns the new node.
    MENUNODE* append(MENUNODE* last, std::string_view name, MENUNODE* child = nullptr, std::uint32_t commandId = 0)
    {
        MENUNODE& node = nodes_.emplace_back();
        node.name = keep(name);
        node.child = child;
        node.commandId = commandId;
        if (last != nullptr)
            last->sibling = &node;
        return &node;
    }

private:
    // How the texts are stored is the tree's own business: copied into
    // blocks that never move, so that a node's name stays good as more are
    // kept, with one allocation for many texts instead of one for each.
    std::string_view keep(std::string_view text)
    {
        if (text.size() > room_) {
            nextBlock_ = std::min(2 * nextBlock_, maxBlockSize);
            const std::size_t size = std::max(nextBlock_, text.size());
            blocks_.emplace_back(new char[size]);
            free_ = blocks_.back().get();
            room_ = size;
        }
        char* kept = free_;
        std::memcpy(kept, text.data(), text.size());
        free_ += text.size();
        room_ -= text.size();
        return {kept, text.size()};
    }

    // The blocks grow from 1 KiB to 16 KiB: a small menu's texts take one
    // small block, since every fresh memory page costs a small run about as
    // much as writing a page of its output.
    static constexpr std::size_t maxBlockSize = 16 << 10;
    std::deque<MENUNODE> nodes_; // a deque: growing it leaves every node in place
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t room_ = 0;
    std::size_t nextBlock_ = 512; // half the size of the first block
};
