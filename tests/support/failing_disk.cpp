/*
 * Builds the disks by running command line tools through the shell, and takes them down again in
 * the destructors. Both constructors first ask whether the machine can do it; a missing tool or a
 * failing command goes into `skipReason` and leaves `path` empty, so a test has to look at
 * `skipReason` before it uses `path`. The members filled in on the way double as the record of
 * what the destructor must undo.
 */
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
    // The braces make the redirection cover the whole of a chain such as "a && b", not just its
    // last command.
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::filesystem::path& path)
{
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

// Attaches `image` to a free loop device: its path, or empty with `skipReason` set.
std::string attachLoopDevice(const std::filesystem::path& image, std::string& skipReason)
{
    // losetup prints the device it picked, so a line of output is the sign of success; fgets keeps
    // its newline, which is cut off below.
    std::FILE* losetup = popen(("losetup -f --show " + quoted(image) + " 2>/dev/null").c_str(), "r");
    char device[256] = {};
    const bool attached = losetup != nullptr && std::fgets(device, sizeof device, losetup) != nullptr;
    if (losetup != nullptr)
        pclose(losetup);
    std::string path = attached ? device : "";
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    if (path.empty())
        skipReason = "no loop device to be had";
    return path;
}

// Why this machine cannot make loop devices with losetup and the `tools`
// that go with them, or empty.
std::string cannotUseLoopDevices(const std::vector<std::string>& tools = {})
{
    if (geteuid() != 0)
        return "loop devices need root";
    std::string check = "command -v losetup";
    std::string names = "losetup";
    for (const std::string& tool : tools) {
        check += " && command -v " + tool;
        names += ", " + tool;
    }
    return run(check) ? "" : "needs " + names;
}

} // namespace

LoopDevice::LoopDevice(const std::filesystem::path& dir, const std::vector<std::uint8_t>& bytes)
{
    skipReason = cannotUseLoopDevices();
    if (!skipReason.empty())
        return;
    std::vector<std::uint8_t> padded = bytes;
    // Rounds up to whole sectors: 513 bytes become 1024, while 512 stay 512.
    padded.resize((bytes.size() + 511) / 512 * 512, 0);
    const auto image = dir / "device.img";
    writeFile(image, padded);
    path = attachLoopDevice(image, skipReason);
}

LoopDevice::~LoopDevice()
{
    if (!path.empty())
        run("losetup -d " + path);
}

LostBlocksFile::LostBlocksFile(const std::filesystem::path& dir, const std::vector<std::uint8_t>& bytes)
{
    skipReason = cannotUseLoopDevices({"mkfs.ext2", "debugfs", "mount"});
    if (!skipReason.empty())
        return;
    if (bytes.size() <= goodBytes)
        throw std::invalid_argument("the file must reach into the lost blocks");
    const auto image = dir / "disk.img";
    const auto source = dir / "source";
    writeFile(source, bytes);
    writeFile(image, std::string());
    // 4 MiB make 4096 blocks of 1 KiB, so block 9999999 set below lies outside the image.
    std::filesystem::resize_file(image, 4 << 20);
    // Blocks of 1 KiB: twelve direct blocks, then the indirect one, which is
    // sent far beyond the image.
    if (!run("mkfs.ext2 -q -F -b 1024 " + quoted(image)) ||
        !run("debugfs -w -R \"write " + source.string() + " FILE\" " + quoted(image)) ||
        !run("debugfs -w -R \"sif FILE block[IND] 9999999\" " + quoted(image))) {
        skipReason = "could not make the ext2 image";
        return;
    }
    loopDevice_ = attachLoopDevice(image, skipReason);
    if (loopDevice_.empty())
        return;
    mountPoint_ = dir / "mnt";
    std::filesystem::create_directory(mountPoint_);
    if (!run("mount -o ro " + loopDevice_ + " " + quoted(mountPoint_))) {
        // Detached at once; clearing `loopDevice_` then keeps the destructor from detaching a
        // device that may by now serve someone else.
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
    // The mount holds the device, so it has to go first.
    if (!path.empty())
        run("umount " + quoted(mountPoint_));
    if (!loopDevice_.empty())
        run("losetup -d " + loopDevice_);
}

} // namespace testfiles
