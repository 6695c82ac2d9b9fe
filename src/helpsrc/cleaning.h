// Turning raw menu texts into what the help source needs. Menu texts carry
// "&" before the mnemonic letter, "&&" for a literal ampersand, and often a
// tab between the command and its accelerator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether a text's shortcut key stays in its topic. Windows shows the
// key's name after a tab, or after the 0x08 byte that aligns it to the
// right: "&Open...<TAB>Ctrl+O".
enum class ShortcutKeys { kept, leftOut };

// The part of the menu text `text` that both forms are made of: all of it,
// or, with the shortcut keys left out, what comes before its first tab or
// 0x08 byte. Inline, since it stands before the cleaning of every text.
inline std::string_view entryText(std::string_view text, ShortcutKeys keys)
{
    if (keys == ShortcutKeys::kept)
        return text;
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\t' && text[end] != '\b')
        ++end;
    return text.substr(0, end);
}

// Both replace `output` with the cleaned text and return it. `output` keeps
// its room from call to call, so a caller that reuses it allocates nothing.

// The identifier form: the ASCII letters and digits of `topicName`, in order.
std::string& goodTopicName(std::string_view topicName, std::string& output);

// The title form: a single "&" is dropped, "&&" gives "&", a tab gives four
// spaces, CR and LF give a space each.
std::string& goodTitle(std::string_view topicName, std::string& output);
