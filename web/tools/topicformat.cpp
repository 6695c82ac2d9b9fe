// Writes topicformat.js, the page's module of the topic format, from the
// core's own rows (src/helpsrc/topicformat.h), so that the page reads a
// help source by the rows that the core writes and keeps no copy of them.
//
//   topicformat OUT
//
// The module exports `topicRows`: each row's role, its literal texts and
// the names of the slots between them (a row of n slots has n + 1 texts).
#include "helpsrc/topicformat.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The role's name in the module; the compiler warns of a role left out.
std::string_view roleName(RowRole role)
{
    switch (role) {
    case RowRole::blank: return "blank";
    case RowRole::topic: return "topic";
    case RowRole::title: return "title";
    case RowRole::keywords: return "keywords";
    case RowRole::browse: return "browse";
    case RowRole::headingOpen: return "headingOpen";
    case RowRole::heading: return "heading";
    case RowRole::headingClose: return "headingClose";
    case RowRole::paragraphOpen: return "paragraphOpen";
    case RowRole::placeholder: return "placeholder";
    case RowRole::paragraphClose: return "paragraphClose";
    case RowRole::linkGroupOpen: return "linkGroupOpen";
    case RowRole::link: return "link";
    case RowRole::linkGroupClose: return "linkGroupClose";
    case RowRole::linkGroupBlank: return "linkGroupBlank";
    case RowRole::end: return "end";
    }
    return {};
}

// `text` as a JavaScript string literal.
std::string quoted(std::string_view text)
{
    std::string literal = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            literal += '\\';
            literal += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            literal += escape;
        } else {
            literal += c;
        }
    }
    return literal + "'";
}

// The row's texts and slots as the module's fields.
std::string rowFields(std::string_view row)
{
    std::string texts;
    std::string slots;
    std::size_t from = 0;
    for (std::size_t at = row.find('{'); at != std::string_view::npos; at = row.find('{', from)) {
        const Slot slot = slotAt(row, at);
        const std::string_view mark = slotMarks[slot];
        texts += quoted(row.substr(from, at - from)) + ", ";
        slots += (slots.empty() ? "" : ", ") + quoted(mark.substr(1, mark.size() - 2));
        from = at + mark.size();
    }
    texts += quoted(row.substr(from));
    return "texts: [" + texts + "], slots: [" + slots + "]";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: topicformat OUT\n", stderr);
        return 2;
    }
    std::string module = "// Made by the build from src/helpsrc/topicformat.h, the topic format's one\n"
                         "// place; changed there, never here.\n"
                         "export const topicRows = [\n";
    for (const Row& row : topicRows)
        module += "    { role: '" + std::string(roleName(row.role)) + "', " + rowFields(row.text) + " },\n";
    module += "];\n";
    std::FILE* out = std::fopen(argv[1], "wb");
    bool written = out != nullptr && std::fwrite(module.data(), 1, module.size(), out) == module.size();
    written = out != nullptr && std::fclose(out) == 0 && written;
    if (!written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
