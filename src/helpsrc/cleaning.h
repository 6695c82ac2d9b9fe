// Turning raw menu texts into what the help source needs. Menu texts carry
// "&" before the mnemonic letter, "&&" for a literal ampersand, and often a
// tab between the command and its accelerator.
#pragma once

#include <string>
#include <string_view>

// The identifier form: the ASCII letters and digits of `topicName`, in order.
// Replaces `output` and returns it.
std::string& goodTopicName(std::string_view topicName, std::string& output);

// The display form: a single "&" is dropped, "&&" gives "&", a tab gives four
// spaces, CR and LF give a space each. Replaces `output` and returns it.
std::string& goodTitle(std::string_view topicName, std::string& output);

// The same rules writing to `out`, which must have room for topicName.size()
// bytes (identifier form) or maxTitleGrowth times that (display form: a tab
// becomes four spaces). Each returns the end of what it wrote.
constexpr std::size_t maxTitleGrowth = 4;
char* writeTopicName(std::string_view topicName, char* out);
char* writeTitle(std::string_view topicName, char* out);
