// A file on a disk that fails part way: an ext2 image, loop-mounted, whose
// file has lost every block behind its first 12 KiB (its indirect block
// points outside the image). Reads there fail with an I/O error, as on a
// dying medium. Making it needs root and the ext2 tools; where the machine
// cannot, `skipReason` says why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

class LostBlocksFile {
public:
    static constexpr std::size_t goodBytes = 12 * 1024;

    // Puts `bytes` on a new image below `dir` and mounts it read-only.
    LostBlocksFile(const std::filesystem::path& dir, const std::vector<std::uint8_t>& bytes);
    ~LostBlocksFile();
    LostBlocksFile(const LostBlocksFile&) = delete;
    LostBlocksFile& operator=(const LostBlocksFile&) = delete;

    std::string skipReason; // empty when the file is in place
    std::filesystem::path path;

private:
    std::filesystem::path mountPoint_;
    std::string loopDevice_;
};

} // namespace testfiles
