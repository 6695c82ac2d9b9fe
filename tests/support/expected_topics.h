// Expected help source text, written out from the row layout of a topic
// block, for comparing with what kvmenu writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace expected {

// The banner every help source starts with: 8 lines, 172 bytes.
std::string banner();

// One topic block with CR LF line ends; each link is (identifier, title).
std::string topicBlock(const std::string& id, const std::string& title, const std::string& browse,
                       const std::vector<std::pair<std::string, std::string>>& links);

// The index topic of menu `number` that links to `links`.
std::string indexTopic(std::int64_t number, const std::vector<std::pair<std::string, std::string>>& links);

// The topics of menu `number` when it holds one command, whose text is
// `text` in both cleaned forms.
std::string commandTopics(std::int64_t number, const std::string& text);

// The topics of menu `number` when it is nebuild::goMenu().
std::string goTopics(std::int64_t number = 1);

// An older help source that kvmenu could have written, of at least `size`
// bytes (the topics of menus of one command each), for a run to write over.
std::string olderOutput(std::size_t size);

} // namespace expected
