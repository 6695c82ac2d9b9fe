// Disks for the cases that only a real device shows, made from images on
// loop devices: a block device that ends where its image ends, and a file
// on a disk that fails part way. Making them needs root and the tools named
// below; where the machine cannot, `skipReason` says why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

// A block device holding `bytes`, padded with zeros to whole sectors of 512
// bytes: seeking past its end fails, as on every block device.
class LoopDevice {
public:
    LoopDevice(const std::filesystem::path& dir, const std::vector<std::uint8_t>& bytes);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    std::string skipReason; // empty when the device is in place
    std::string path;       // /dev/loopN
};

// A file on an ext2 image, loop-mounted, that has lost every block behind its
// first 12 KiB (its indirect block points outside the image). Reads there
// fail with an I/O error, as on a dying medium.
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
