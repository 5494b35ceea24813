#pragma once
// Plain file input and output for the text results: reading a whole file,
// and a buffered writer that turns UTF-8 text into GBK bytes. Every failure
// is an exception that names the file and carries the system's reason.

#include "core/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a whole file.
std::string readWholeFile(const std::filesystem::path &path);

// The bytes of a whole file of at most maxBytes. A larger file is refused
// (FileTooLargeError) from its size before anything is read, and so is one
// that grows past maxBytes while it is read.
class FileTooLargeError : public FileError {
public:
    using FileError::FileError;
};
std::string readWholeFile(const std::filesystem::path &path, std::uint64_t maxBytes);

// Writes all of bytes to a descriptor, again after an interrupted write;
// returns 0, or the system's error number of the write that failed.
int writeAll(int fd, std::string_view bytes);

// Collects text and writes it in large pieces as GBK bytes.
class GbkFileWriter {
public:
    enum class Mode {
        Create, // a new, empty file; an old file of that name is truncated
        Append, // added to the end of a file, created when missing
    };

    // Messages name shownAs when it is given (the file a temporary file
    // will become), else path.
    GbkFileWriter(const std::filesystem::path &path, Mode mode, std::filesystem::path shownAs = {});
    // Closes the file; text not yet written by flush() or close() is dropped.
    ~GbkFileWriter();
    GbkFileWriter(const GbkFileWriter &) = delete;
    GbkFileWriter &operator=(const GbkFileWriter &) = delete;

    // Whole characters only (callers write whole lines).
    void write(std::string_view utf8)
    {
        buffer_.append(utf8);
        if (buffer_.size() >= kFlushSize)
            flush();
    }
    void flush();
    // Writes what is left, puts it on the disk and closes the file,
    // reporting a failure of any of the three.
    void close();

    const std::filesystem::path &path() const { return path_; }

private:
    static constexpr std::size_t kFlushSize = 256 * 1024;

    [[noreturn]] void fail(int error) const;

    std::filesystem::path path_;
    std::filesystem::path shownAs_;
    UniqueFd fd_;
    std::string buffer_;
};

} // namespace tavrin
