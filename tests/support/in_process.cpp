/*
 * Runs one invocation of the program for a test, either inside the test process or through
 * runProcess, as KVMENU_IN_PROCESS decides. In process, both console streams are memory buffers,
 * and the current directory is changed only around the call. Invocations with their own input,
 * limits or closed descriptors are refused before that choice, so a test is accepted or refused
 * alike either way.
 */
#include "tool_run.h"

#include "program/run.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace toolrun {

namespace {

// The current directory of the process, changed for one run: kvmenu names
// its default output after the input, in the current directory.
struct WorkingDirectory {
    explicit WorkingDirectory(const std::filesystem::path& path) : before(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(before); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    std::filesystem::path before;
};

// A console stream in memory.
struct MemoryStream {
    MemoryStream() : file(open_memstream(&text, &size))
    {
        if (file == nullptr)
            throw std::runtime_error("cannot make a memory stream");
    }
    ~MemoryStream()
    {
        if (file != nullptr)
            std::fclose(file);
        std::free(text);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::string contents()
    {
        // Closing flushes the stream and gives `text` and `size` their final values, so it must
        // come before the read. Call this once: no stream is left afterwards, and the null keeps
        // the destructor from closing it again.
        std::fclose(file);
        file = nullptr;
        return std::string(text, size);
    }
    char* text = nullptr;
    std::size_t size = 0;
    // Declared last, so that `text` and `size` are initialized before open_memstream gets their
    // addresses.
    std::FILE* file;
};

Outcome runInProcess(const Invocation& invocation)
{
    std::vector<const char*> argv{"kvmenu"};
    for (const std::string& argument : invocation.arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    MemoryStream standardOutput;
    MemoryStream errorStream;
    Outcome outcome;
    {
        // Lives for this block only, so the old directory is back even when the run throws.
        const WorkingDirectory here(invocation.workingDirectory);
        outcome.exitStatus = runKvmenu(static_cast<int>(argv.size() - 1), argv.data(), standardOutput.file,
                                       errorStream.file);
    }
    outcome.standardOutput = standardOutput.contents();
    outcome.errorStream = errorStream.contents();
    return outcome;
}

} // namespace

Outcome runCase(const Invocation& invocation)
{
    if (invocation.standardInput || invocation.standardInputFile || invocation.memoryLimitBytes ||
        invocation.fileSizeLimitBytes || invocation.cpuSecondsLimit || !invocation.closedDescriptors.empty())
        throw std::invalid_argument("a run with its own input, limits or closed streams needs a process");
    return KVMENU_IN_PROCESS ? runInProcess(invocation) : runProcess(invocation);
}

} // namespace toolrun
