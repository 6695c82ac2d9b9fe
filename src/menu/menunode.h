// The menu model: one menu's entries as a tree of named nodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

// One named entry. A popup's entries hang below it as `child`'s list.
struct MENUNODE {
    std::string_view name;        // the raw entry text, never empty; kept by the tree
    MENUNODE* sibling = nullptr;  // next entry of the same list
    MENUNODE* child = nullptr;    // first entry of the popup's list
};

// The texts of one tree's nodes, copied into blocks that never move, so that
// a node's name stays good as more are kept: one allocation for many texts
// instead of one for each.
class MenuTexts {
public:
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

private:
    // The blocks grow from 1 KiB to 16 KiB: a small menu's texts take one
    // small block, since every fresh memory page costs a small run about as
    // much as writing a page of its output.
    static constexpr std::size_t maxBlockSize = 16 << 10;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t room_ = 0;
    std::size_t nextBlock_ = 512; // half the size of the first block
};

// One menu's tree. The nodes live in `nodes` (stable addresses) and their
// texts in `texts`; all are freed together with it, without recursion
// however long or deep the lists are.
struct MenuTree {
    std::deque<MENUNODE> nodes;
    MenuTexts texts;
    MENUNODE* menuRoot = nullptr; // first top-level entry; none for an empty menu
};
