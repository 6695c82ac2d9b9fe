// The start-up notice, written before anything else on every run.
#pragma once

#include <array>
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

void printNotice(std::FILE* errorStream);
