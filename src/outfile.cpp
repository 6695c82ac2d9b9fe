/*
 * Wraps stdio so that write errors show at closing.
 */
#include "outfile.h"

std::FILE* openOutput(const std::string& path)
{
    return std::fopen(path.c_str(), "wb");
}

bool closeOutput(std::FILE* durudeFile)
{
    const bool good = std::fflush(durudeFile) == 0 && std::ferror(durudeFile) == 0;
    // Closed even after a failed flush, which frees the stream.
    const bool closed = std::fclose(durudeFile) == 0;
    return good && closed;
}
