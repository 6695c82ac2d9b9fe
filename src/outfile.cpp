#include "outfile.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

std::FILE* openOutput(const std::string& path)
{
#if defined(_WIN32)
    return std::fopen(path.c_str(), "wb");
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr)
        close(fd);
    return stream;
#endif
}

bool closeOutput(std::FILE* durudeFile)
{
    bool good = std::fflush(durudeFile) == 0 && std::ferror(durudeFile) == 0;
#if !defined(_WIN32)
    // Only a regular file can hold an old tail; devices and pipes cannot be
    // cut. A file no longer than what was written has none, and is left as it
    // is: cutting costs a file system update even when nothing is cut.
    struct stat info {};
    const int fd = fileno(durudeFile);
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t end = ftello(durudeFile);
        good = good && end >= 0 && (info.st_size <= end || ftruncate(fd, end) == 0);
    }
#endif
    const bool closed = std::fclose(durudeFile) == 0;
    return good && closed;
}
