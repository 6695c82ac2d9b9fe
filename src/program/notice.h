// The start-up notice, written before anything else on every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

inline constexpr std::string_view versionText = "1.0";

// Written in order; "%s" in entry 0 stands for versionText.
inline constexpr std::array<std::string_view, 13> notice = {
    "RUVADOV1 %s: The DURUDE quick start help generator.\n",
    "Written by the DORERE developers, 2026.\n\n",
    "\n",
    "Please send bugs and comments to:\n",
    "The DORERE developers\n",
    "1 Example Road\n",
    "Exampleton\n",
    "\n",
    "Or Electronically at:\n\n",
    "Example Mail: dorere@example.org\n",
    "Example Post: dorere@example.com\n",
    "Example Net: dorere@example.net\n",
    "\n",
};

// How often `mark` stands in `text`.
constexpr std::size_t countOf(std::string_view text, std::string_view mark)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + mark.size()))
        ++count;
    return count;
}

// Checked when the program is built: entry 0 holds the one place of the
// version, and no entry holds a percent sign besides it.
static_assert(countOf(notice[0], "%s") == 1 && countOf(notice[0], "%") == 1,
              "the notice's first entry holds exactly one %s");
static_assert([] {
    for (std::size_t i = 1; i < notice.size(); ++i)
        if (countOf(notice[i], "%") != 0)
            return false;
    return true;
}(), "only the notice's first entry holds a %");

void printNotice(std::FILE* errorStream);
