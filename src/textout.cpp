/*
 * Writes message text run by run, with CR LF in place of each line feed.
 */
#include "textout.h"

#include <cstring>

void writeText(std::FILE* stream, std::string_view text)
{
    while (!text.empty()) {
        const void* found = std::memchr(text.data(), '\n', text.size());
        const std::size_t run = found == nullptr
                                    ? text.size()
                                    : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        if (run > 0)
            std::fwrite(text.data(), 1, run, stream);
        if (found == nullptr)
            return;
        std::fwrite("\r\n", 1, 2, stream);
        // Drops the run and its line feed: "ab\nc" loses 3 bytes and leaves "c".
        text.remove_prefix(run + 1);
    }
}
