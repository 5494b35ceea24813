#include "access/access_frame.h"

#include <cstring>

namespace tavrin::access::frame {

namespace {

constexpr std::string_view kMagic = "TAF1";
constexpr char kList = 'L';
constexpr char kColumns = 'C';
constexpr char kRow = 'R';
constexpr char kEnd = 'E';

constexpr std::size_t kOutputBuffer = 1 << 20;
constexpr std::size_t kInputBuffer = 1 << 20;

} // namespace

// ---------------------------------------------------------------- encoder

Encoder::Encoder(std::FILE *out) : out_(out)
{
    buffer_.reserve(kOutputBuffer + 4096);
    buffer_.append(kMagic);
}

void Encoder::putSize(std::size_t n)
{
    if (n > kMaxText)
        throw std::runtime_error("a value of " + std::to_string(n) + " bytes is too large to pass on");
    const auto v = static_cast<std::uint32_t>(n);
    const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    buffer_.append(bytes, 4);
}

void Encoder::putText(std::string_view text)
{
    putSize(text.size());
    buffer_.append(text);
}

void Encoder::flushIfFull()
{
    if (buffer_.size() >= kOutputBuffer)
        flush();
}

void Encoder::flush()
{
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
        throw std::runtime_error("cannot write the output");
    buffer_.clear();
}

void Encoder::tableList(const std::vector<std::string> &names)
{
    put(kList);
    putSize(names.size());
    for (const std::string &name : names)
        putText(name);
    end();
}

void Encoder::columns(const std::vector<Column> &columns)
{
    put(kColumns);
    putSize(columns.size());
    for (const Column &column : columns) {
        put(column.integer ? 1 : 0);
        putText(column.name);
    }
    columnCount_ = columns.size();
}

void Encoder::row(const Row &row)
{
    if (row.size() != columnCount_)
        throw std::logic_error("a row of " + std::to_string(row.size()) + " values for " +
                               std::to_string(columnCount_) + " columns");
    put(kRow);
    for (const auto &value : row) {
        put(value ? 1 : 0);
        if (value)
            putText(*value);
    }
    flushIfFull();
}

void Encoder::end()
{
    put(kEnd);
    flush();
    if (std::fflush(out_) != 0)
        throw std::runtime_error("cannot write the output");
}

// ---------------------------------------------------------------- decoder

Decoder::Decoder(Source source) : source_(std::move(source)), buffer_(kInputBuffer) {}

// Makes n bytes available from begin_; false when the source ends first.
bool Decoder::fill(std::size_t n)
{
    if (end_ - begin_ >= n)
        return true;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() < n)
        buffer_.resize(n);
    while (end_ < n) {
        const std::size_t got = source_(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0)
            return false;
        end_ += got;
    }
    return true;
}

void Decoder::need(std::size_t n)
{
    if (!fill(n))
        throw FrameError("the stream ends in the middle");
}

char Decoder::take()
{
    need(1);
    return buffer_[begin_++];
}

std::size_t Decoder::takeSize(std::size_t limit, const char *what)
{
    need(4);
    const auto *p = reinterpret_cast<const unsigned char *>(buffer_.data() + begin_);
    begin_ += 4;
    const std::size_t n = std::size_t(p[0]) | std::size_t(p[1]) << 8 | std::size_t(p[2]) << 16 | std::size_t(p[3]) << 24;
    if (n > limit)
        throw FrameError(std::string("the stream announces ") + std::to_string(n) + " " + what);
    return n;
}

void Decoder::takeText(std::string &out)
{
    const std::size_t n = takeSize(kMaxText, "bytes in one value");
    // Large values are read in parts, so that a stream that ends early never
    // makes the whole announced size be allocated at once.
    if (n <= kInputBuffer) {
        need(n);
        out.assign(buffer_.data() + begin_, n);
        begin_ += n;
        return;
    }
    out.clear();
    while (out.size() < n) {
        need(1);
        const std::size_t part = std::min(n - out.size(), end_ - begin_);
        out.append(buffer_.data() + begin_, part);
        begin_ += part;
    }
}

void Decoder::header()
{
    if (!fill(kMagic.size()))
        throw FrameError("the stream is empty or cut short");
    if (std::string_view(buffer_.data() + begin_, kMagic.size()) != kMagic)
        throw FrameError("the stream is not of the expected layout");
    begin_ += kMagic.size();
}

std::vector<std::string> Decoder::tableList()
{
    header();
    if (take() != kList)
        throw FrameError("the stream holds no table list");
    const std::size_t count = takeSize(kMaxTables, "tables");
    std::vector<std::string> names(count);
    for (std::string &name : names)
        takeText(name);
    if (take() != kEnd)
        throw FrameError("the table list has no end mark");
    ended_ = true;
    return names;
}

std::vector<Column> Decoder::columns()
{
    header();
    if (take() != kColumns)
        throw FrameError("the stream holds no table");
    columnCount_ = takeSize(kMaxColumns, "columns");
    std::vector<Column> columns(columnCount_);
    for (Column &column : columns) {
        const char kind = take();
        if (kind != 0 && kind != 1)
            throw FrameError("a column has an unknown kind");
        column.integer = kind == 1;
        takeText(column.name);
    }
    return columns;
}

bool Decoder::row(Row &out)
{
    if (ended_)
        return false;
    const char mark = take();
    if (mark == kEnd) {
        ended_ = true;
        return false;
    }
    if (mark != kRow)
        throw FrameError("a row has no row mark");
    out.resize(columnCount_);
    for (auto &value : out) {
        const char present = take();
        if (present == 0) {
            value.reset();
        } else if (present == 1) {
            if (!value)
                value.emplace();
            takeText(*value);
        } else {
            throw FrameError("a value is neither null nor text");
        }
    }
    return true;
}

void Decoder::finish()
{
    if (!ended_)
        throw FrameError("the stream has no end mark");
    if (fill(1))
        throw FrameError("bytes follow the end mark");
}

} // namespace tavrin::access::frame
