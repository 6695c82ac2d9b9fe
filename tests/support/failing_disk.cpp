#include "failing_disk.h"

#include "files.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace testfiles {

namespace {

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::filesystem::path& path)
{
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

} // namespace

LostBlocksFile::LostBlocksFile(const std::filesystem::path& dir, const std::vector<std::uint8_t>& bytes)
{
    if (geteuid() != 0) {
        skipReason = "mounting an image needs root";
        return;
    }
    if (!run("command -v mkfs.ext2 && command -v debugfs && command -v losetup && command -v mount")) {
        skipReason = "needs mkfs.ext2, debugfs (e2fsprogs), losetup and mount";
        return;
    }
    if (bytes.size() <= goodBytes)
        throw std::invalid_argument("the file must reach into the lost blocks");
    const auto image = dir / "disk.img";
    const auto source = dir / "source";
    writeFile(source, bytes);
    writeFile(image, std::string());
    std::filesystem::resize_file(image, 4 << 20);
    // Blocks of 1 KiB: twelve direct blocks, then the indirect one, which is
    // sent far beyond the image.
    if (!run("mkfs.ext2 -q -F -b 1024 " + quoted(image)) ||
        !run("debugfs -w -R \"write " + source.string() + " FILE\" " + quoted(image)) ||
        !run("debugfs -w -R \"sif FILE block[IND] 9999999\" " + quoted(image))) {
        skipReason = "could not make the ext2 image";
        return;
    }
    std::FILE* losetup = popen(("losetup -f --show " + quoted(image) + " 2>/dev/null").c_str(), "r");
    char device[256] = {};
    if (losetup == nullptr || std::fgets(device, sizeof device, losetup) == nullptr) {
        if (losetup != nullptr)
            pclose(losetup);
        skipReason = "no loop device to be had";
        return;
    }
    pclose(losetup);
    loopDevice_ = device;
    if (!loopDevice_.empty() && loopDevice_.back() == '\n')
        loopDevice_.pop_back();
    mountPoint_ = dir / "mnt";
    std::filesystem::create_directory(mountPoint_);
    if (!run("mount -o ro " + loopDevice_ + " " + quoted(mountPoint_))) {
        run("losetup -d " + loopDevice_);
        loopDevice_.clear();
        mountPoint_.clear();
        skipReason = "could not mount the image";
        return;
    }
    path = mountPoint_ / "FILE";
}

LostBlocksFile::~LostBlocksFile()
{
    if (!path.empty())
        run("umount " + quoted(mountPoint_));
    if (!loopDevice_.empty())
        run("losetup -d " + loopDevice_);
}

} // namespace testfiles
