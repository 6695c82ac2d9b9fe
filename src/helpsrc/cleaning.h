// Turning raw menu texts into what the help source needs. Menu texts carry
// "&" before the mnemonic letter, "&&" for a literal ampersand, and often a
// tab between the command and its accelerator.
#pragma once

#include <string>
#include <string_view>

// Both replace `output` with the cleaned text and return it. `output` keeps
// its room from call to call, so a caller that reuses it allocates nothing.

// The identifier form: the ASCII letters and digits of `topicName`, in order.
std::string& goodTopicName(std::string_view topicName, std::string& output);

// The title form: a single "&" is dropped, "&&" gives "&", a tab gives four
// spaces, CR and LF give a space each.
std::string& goodTitle(std::string_view topicName, std::string& output);
