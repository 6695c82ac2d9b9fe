// Turning raw menu texts into what the help source needs. Menu texts carry
// "&" before the mnemonic letter, "&&" for a literal ampersand, and often a
// tab between the command and its accelerator.
#pragma once

#include <string>
#include <string_view>

// The identifier form: the ASCII letters and digits of `topicName`, in order,
// appended to `output`.
void appendTopicName(std::string_view topicName, std::string& output);

// The display form: a single "&" is dropped, "&&" gives "&", a tab gives four
// spaces, CR and LF give a space each; appended to `output`.
void appendTitle(std::string_view topicName, std::string& output);

// The same two rules, replacing `output` and returning it.
std::string& goodTopicName(std::string_view topicName, std::string& output);
std::string& goodTitle(std::string_view topicName, std::string& output);
