// The help source being written: opening it, its buffers, closing it with
// the checks that tell whether every byte reached the file.
//
// Opening changes nothing: the run first looks at what it opened (which
// file it is, how it starts), and only then has it emptied, before anything
// is written. Whatever a run leaves in a regular file, however it ends, is a
// prefix of what the run would have written in full, and never mixes in the
// tail of an older output (a device is written over from its start, and
// keeps what lies behind). A second run on the same file waits until the
// first has closed it (POSIX), or is refused (Windows), so that two runs
// never write into one file at once.
//
// The first write that fails ends the run through the failure path, with
// "Error: could not write output file F": a full disk is not followed by
// minutes of work that cannot reach it.
#pragma once

#include "base/checksum.h"
#include "platform/files.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// How an output is buffered. Every fresh memory page a buffer touches costs
// a small run about as much as writing a page to the file, and starting a
// thread costs it more than its whole output; a large output gains from
// large writes, and from making the topics on one processor while another
// copies them into the file.
enum class OutputBuffering {
    small, // one small buffer, written by the run itself
    large, // two large buffers: a thread of its own writes one while the run fills the other
};

// The buffering for the help source of an input of `inputSize` bytes (0 when
// unknown): the help source grows with its input.
OutputBuffering bufferingFor(std::int64_t inputSize);

class OutFile;

// A block of the output file, of a size fixed when the file hands it out,
// filled text after text. Its bounds hold whatever it is given: a text
// longer than the room left is cut there, so no byte lands outside it.
// It must be filled exactly, and nothing else may be written to the file
// while it is open: the file's bytes are the block's from the moment it is
// handed out. Every build checks both, a write or a block while it is open
// at once and the fill when it closes, and stops the program if either
// fails: either is a fault of the program, never of its input.
class OutBlock {
public:
    OutBlock(const OutBlock&) = delete;
    OutBlock& operator=(const OutBlock&) = delete;
    ~OutBlock();

    void put(std::string_view text)
    {
        if (text.size() > static_cast<std::size_t>(end_ - at_)) [[unlikely]] {
            putCut(text);
            return;
        }
        copyShort(at_, text.data(), text.size());
        at_ += text.size();
    }

private:
    friend class OutFile;
    OutBlock(char* at, std::size_t size, OutFile& file) : at_(at), end_(at + size), file_(file) {}

    void putCut(std::string_view text)
    {
        std::memcpy(at_, text.data(), static_cast<std::size_t>(end_ - at_));
        at_ = end_;
    }

    // Copies `count` bytes with moves of a fixed size: the texts of a topic
    // are a few bytes each, a call to memcpy per text costs more than the
    // copy itself, and a text whose length is a constant of the build is
    // copied without a branch. The moves may overlap each other inside
    // [out, out + count), never outside it.
    static void copyShort(char* out, const char* from, std::size_t count)
    {
        if (count >= 16) {
            for (std::size_t at = 0; at + 16 < count; at += 16)
                std::memcpy(out + at, from + at, 16);
            std::memcpy(out + count - 16, from + count - 16, 16);
        } else if (count >= 8) {
            std::memcpy(out, from, 8);
            std::memcpy(out + count - 8, from + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(out, from, 4);
            std::memcpy(out + count - 4, from + count - 4, 4);
        } else if (count > 0) {
            out[0] = from[0];
            out[count / 2] = from[count / 2];
            out[count - 1] = from[count - 1];
        }
    }

    char* at_;        // where the next text goes
    char* const end_; // just behind the block
    OutFile& file_;
};

class OutFile {
public:
    OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    // A file still open here was left by a failure: what was written so far
    // goes to it, and it is closed without a report.
    ~OutFile();

    // Takes over `output`, which the door to the output opened for writing
    // and checked, to be written as the file named `name` in messages.
    void adopt(OpenedOutput output, std::string name);
    // Takes over the new file `file` made beside an output, to write it
    // through a stream of its own, which the close closes while `file`
    // stays open to be read or put in the output's place.
    void adopt(const BesideFile& file, std::string name);

    // Empties the file and makes it ready to be written; false when it
    // cannot be emptied, or no stream can be had for a file beside. Writes
    // and blocks come after this, and before close.
    [[nodiscard]] bool beginWriting(OutputBuffering buffering);
    // Makes it ready to be written into `bytes` instead of a file, for a run
    // that reads what it writes again; without a file taken over. The bytes
    // are complete once it is closed, named `name` in messages. Running out
    // of memory for them, in the writer thread too, ends the run as
    // std::bad_alloc at the next hand-over or at the close.
    void beginWritingInMemory(std::string& bytes, std::string name, OutputBuffering buffering);
    // Makes it ready to be written nowhere: only the checksum of what is
    // written is kept, for a run that must know what it would write before
    // it knows whether to write it. Without a file taken over.
    void beginSealing(std::string name, OutputBuffering buffering);

    void write(std::string_view bytes)
    {
        noteWrite();
        // An empty view may point nowhere, which no copy may be given.
        if (bytes.empty())
            return;
        if (bytes.size() <= capacity_ - used_) {
            std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            writeThrough(bytes);
        }
    }

    // The next `size` bytes of the file, to be filled by the block before
    // anything else is written: for a writer that knows a block's length
    // before it writes it, and copies its texts straight into place.
    [[nodiscard]] OutBlock block(std::size_t size)
    {
        noteWrite();
        if (size > capacity_ - used_)
            makeRoom(size);
        char* const at = buffer_ + used_;
        used_ += size;
        blockOpen_ = true;
        return OutBlock(at, size, *this);
    }

    // Keeps the checksum of every byte written from now on; before
    // beginWriting.
    void keepChecksum() { checksumKept_ = true; }
    // The checksum of the bytes written, once the file is closed.
    const Checksum& checksum() const { return checksum_; }

    // Writes what is buffered and closes; a failure when any byte written
    // since the file was opened did not reach it. Once only, after
    // beginWriting.
    void close();

private:
    class Writer; // the writer thread of a large output
    friend class OutBlock;

    // Stop the program when a write or a block comes while a block is open,
    // or when a block closes before it is filled.
    void noteWrite()
    {
        if (blockOpen_) [[unlikely]]
            misused("the file was written while a block of it was open");
    }
    void closeBlock(bool filled)
    {
        if (!filled) [[unlikely]]
            misused("a block was closed before it was filled");
        blockOpen_ = false;
    }
    [[noreturn]] static void misused(const char* what);
    bool blockOpen_ = false;

    void writeThrough(std::string_view bytes);
    void makeRoom(std::size_t size);
    // Sends the full part of the current buffer on its way to the file, and
    // reports a failed write (this one, or one of the writer thread's).
    void handOver();
    // The same without the report, for the destructor too.
    void sendBuffer();
    void finish();
    [[noreturn]] void failWriting() const;
    // Writes to the file itself: called by the run, or by the writer thread
    // while it lives, never by both.
    void put(const char* bytes, std::size_t count);

    // Makes the buffers; those of a large output are written by the
    // writer thread once it starts.
    void makeBuffers(OutputBuffering buffering);
    void startWriter();

    // What was taken over: a checked output, or a file beside one.
    bool adopted_ = false;
    std::optional<OpenedOutput> opened_;
    FileStream beside_;
    std::string* inMemory_ = nullptr; // what is written, when it goes to no file
    bool sealing_ = false;            // nothing is kept of what is written but its checksum
    bool writing_ = false;            // from beginWriting to close
    std::FILE* stream_ = nullptr;     // the one taken over, while it is written
    std::string path_;
    std::unique_ptr<char[]> memory_; // one buffer, or two for the writer thread
    char* buffer_ = nullptr;         // the one the run fills
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    // A write fell short, and no later write is tried. Set by whichever
    // thread wrote; read by the run once the writer is done with every
    // buffer handed to it before.
    std::atomic<bool> failed_ = false;
    std::atomic<bool> outOfMemory_ = false; // of the bytes in memory
    // None for a small output, before a first buffer is full, or when no
    // thread could be had.
    std::unique_ptr<Writer> writer_;
    bool writerWanted_ = false; // a large output's writer thread is yet to start
    // Of the bytes as they go to the file, by whichever thread writes them.
    bool checksumKept_ = false;
    Checksum checksum_;
};

// Ends the run with the failure to write the output `path`, in the words of
// every failed write: of the help source, and of the files made beside it.
[[noreturn]] void failWritingOutput(const std::string& path);

inline OutBlock::~OutBlock()
{
    file_.closeBlock(at_ == end_);
}
