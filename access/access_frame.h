#pragma once
// The byte stream in which the Access reading program hands what it read to
// the program that started it (access_isolated.h): a table list, or one
// table's columns and then its rows. Everything is length-prefixed, and the
// stream ends with an end mark, so that a reader that stopped half-way is
// told apart from a finished one.
//
//   stream  = "TAF1" (list | table)
//   list    = 'L' u32 count { text } 'E'
//   table   = 'C' u32 count { u8 integer text } { 'R' { u8 present [text] } } 'E'
//   text    = u32 size, bytes (UTF-8)
//
// Numbers are little-endian. The decoder checks every count and size against
// fixed limits before it allocates anything.

#include "access/access_reader.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::access::frame {

// The most columns and table names a stream may announce, and the largest
// text it may carry (a memo of 16 MiB characters as hexadecimal OLE data
// stays below it).
inline constexpr std::size_t kMaxColumns = 4096;
inline constexpr std::size_t kMaxTables = 65536;
inline constexpr std::size_t kMaxText = std::size_t(256) << 20;

// A stream that is cut short or not of this layout.
class FrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a stream to a C stream through a buffer of its own. Throws
// std::runtime_error when the output cannot be written.
class Encoder {
public:
    explicit Encoder(std::FILE *out);
    void tableList(const std::vector<std::string> &names);
    void columns(const std::vector<Column> &columns);
    void row(const Row &row);
    // The end mark after the last row; also writes out what is buffered.
    void end();

private:
    void put(char c) { buffer_ += c; }
    void putSize(std::size_t n);
    void putText(std::string_view text);
    void flushIfFull();
    void flush();

    std::FILE *out_;
    std::string buffer_;
    std::size_t columnCount_ = 0;
};

// Reads a stream from a source that fills a buffer and returns how many
// bytes it gave, 0 at the end. Throws FrameError.
class Decoder {
public:
    using Source = std::function<std::size_t(char *buffer, std::size_t size)>;
    explicit Decoder(Source source);

    std::vector<std::string> tableList();
    std::vector<Column> columns();
    // The next row; false after the end mark.
    bool row(Row &out);
    // Checks that nothing follows the end mark.
    void finish();

private:
    void header();
    bool fill(std::size_t n);
    void need(std::size_t n);
    char take();
    std::size_t takeSize(std::size_t limit, const char *what);
    void takeText(std::string &out);

    Source source_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t columnCount_ = 0;
    bool ended_ = false;
};

} // namespace tavrin::access::frame
