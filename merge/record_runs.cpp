#include "merge/record_runs.h"

#include "core/gbk.h"
#include "core/file_io.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace tavrin::merge {
namespace {

// A record, in memory and in run files alike:
//   varint key length, key (the GBK bytes of the book number),
//   varint book number tag (0: the same bytes as the key; else its length + 1),
//   varint Rest length, varint ClassNumber length, varint Byline length,
//   the book number (when the tag is not 0), Rest, ClassNumber, Byline.
// In a run file each record follows a varint: the records it stands for.

void putVarint(std::string &out, std::uint64_t value)
{
    while (value >= 0x80) {
        out += static_cast<char>(value | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// Reads a varint of trusted bytes (the records held in memory).
std::uint64_t takeVarint(const char *&p)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80)
            return value;
    }
}

void appendRecord(std::string &out, std::string_view key, std::string_view number, std::string_view rest,
                  std::string_view classNumber, std::string_view byline)
{
    putVarint(out, key.size());
    out += key;
    const bool numberIsKey = number == key;
    putVarint(out, numberIsKey ? 0 : number.size() + 1);
    putVarint(out, rest.size());
    putVarint(out, classNumber.size());
    putVarint(out, byline.size());
    if (!numberIsKey)
        out += number;
    out += rest;
    out += classNumber;
    out += byline;
}

struct ParsedRecord {
    std::string_view key;
    KeptRecord record;
    const char *end = nullptr;
};

ParsedRecord parseRecord(const char *p)
{
    ParsedRecord parsed;
    const std::uint64_t keyLength = takeVarint(p);
    parsed.key = {p, keyLength};
    p += keyLength;
    const std::uint64_t tag = takeVarint(p);
    const std::uint64_t restLength = takeVarint(p);
    const std::uint64_t classLength = takeVarint(p);
    const std::uint64_t bylineLength = takeVarint(p);
    if (tag == 0) {
        parsed.record.BookNumber = parsed.key;
    } else {
        parsed.record.BookNumber = {p, tag - 1};
        p += tag - 1;
    }
    parsed.record.Rest = {p, restLength};
    p += restLength;
    parsed.record.ClassNumber = {p, classLength};
    p += classLength;
    parsed.record.Byline = {p, bylineLength};
    parsed.end = p + bylineLength;
    return parsed;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first eight bytes of a key from byte from on as a big-endian number,
// zeros after its end: most comparisons of two keys are one or two integer
// comparisons.
std::uint64_t bigEndian(std::string_view bytes, std::size_t from)
{
    std::uint64_t value = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        value = (value << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    return value;
}

std::string reason(int error) { return std::strerror(error); }

// ---------------------------------------------------------------- run files

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
constexpr std::size_t kReadBuffer = std::size_t{128} << 10;

class RunWriter {
public:
    explicit RunWriter(std::filesystem::path path) : path_(std::move(path))
    {
        fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd_)
            throw RunFileError("无法建立临时文件 " + path_.string() + "：" + reason(errno));
        buffer_.reserve(kWriteBuffer + 4096);
    }
    RunWriter(const RunWriter &) = delete;
    RunWriter &operator=(const RunWriter &) = delete;

    void write(std::uint64_t records, std::string_view key, const KeptRecord &r)
    {
        putVarint(buffer_, records);
        appendRecord(buffer_, key, r.BookNumber, r.Rest, r.ClassNumber, r.Byline);
        if (buffer_.size() >= kWriteBuffer)
            flush();
    }

    // A record as it is held in memory.
    void write(std::uint64_t records, std::string_view bytes)
    {
        putVarint(buffer_, records);
        buffer_ += bytes;
        if (buffer_.size() >= kWriteBuffer)
            flush();
    }

    void close()
    {
        flush();
        if (const int error = fd_.close())
            fail(error);
    }

private:
    [[noreturn]] void fail(int error) const
    {
        throw RunFileError("无法写入临时文件 " + path_.string() + "：" + reason(error));
    }

    void flush()
    {
        if (const int error = writeAll(fd_.get(), buffer_))
            fail(error);
        buffer_.clear();
    }

    std::filesystem::path path_;
    UniqueFd fd_;
    std::string buffer_;
};

// ---------------------------------------------------------------- sources of kept records

// Records in key order, one per key, with the key beside each.
class Source {
public:
    virtual ~Source() = default;
    // Moves on to the next record; false at the end.
    virtual bool next() = 0;

    std::string_view key;
    KeptRecord record;
};

class RunFileSource : public Source {
public:
    explicit RunFileSource(const std::filesystem::path &path) : path_(path)
    {
        fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd_)
            throw RunFileError("无法读取临时文件 " + path_.string() + "：" + reason(errno));
        buffer_.resize(kReadBuffer);
    }
    RunFileSource(const RunFileSource &) = delete;
    RunFileSource &operator=(const RunFileSource &) = delete;

    bool next() override
    {
        if (pos_ == end_ && !fill())
            return false;
        record.records = varint();
        take(key_, varint());
        const std::uint64_t tag = varint();
        const std::uint64_t restLength = varint();
        const std::uint64_t classLength = varint();
        const std::uint64_t bylineLength = varint();
        if (tag != 0)
            take(number_, tag - 1);
        take(rest_, restLength);
        take(class_, classLength);
        take(byline_, bylineLength);
        key = key_;
        record.BookNumber = tag == 0 ? std::string_view(key_) : std::string_view(number_);
        record.Rest = rest_;
        record.ClassNumber = class_;
        record.Byline = byline_;
        return true;
    }

private:
    [[noreturn]] void damaged() const { throw RunFileError("临时文件 " + path_.string() + " 不完整"); }

    bool fill()
    {
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw RunFileError("无法读取临时文件 " + path_.string() + "：" + reason(errno));
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
            return n > 0;
        }
    }

    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ == end_ && !fill())
                damaged();
            const auto byte = static_cast<unsigned char>(buffer_[pos_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (byte < 0x80)
                return value;
        }
        damaged();
    }

    void take(std::string &out, std::uint64_t length)
    {
        out.clear();
        while (out.size() < length) {
            if (pos_ == end_ && !fill())
                damaged();
            const std::size_t n = std::min<std::uint64_t>(end_ - pos_, length - out.size());
            out.append(buffer_, pos_, n);
            pos_ += n;
        }
    }

    std::filesystem::path path_;
    UniqueFd fd_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::string key_;
    std::string number_;
    std::string rest_;
    std::string class_;
    std::string byline_;
};

// Calls f for the last record of each key over all the sources, a later
// source winning over an earlier one, with the records of that key summed.
void mergeSources(const std::vector<std::unique_ptr<Source>> &sources,
                  const std::function<void(std::string_view key, const KeptRecord &)> &f)
{
    // A heap of source numbers, the least key on top and, of equal keys,
    // the earliest source.
    const auto after = [&](std::size_t a, std::size_t b) {
        const int order = sources[a]->key.compare(sources[b]->key);
        return order > 0 || (order == 0 && a > b);
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i]->next())
            heap.push_back(i);
    std::make_heap(heap.begin(), heap.end(), after);
    std::vector<std::size_t> same;
    while (!heap.empty()) {
        same.clear();
        do {
            std::pop_heap(heap.begin(), heap.end(), after);
            same.push_back(heap.back());
            heap.pop_back();
        } while (!heap.empty() && sources[heap.front()]->key == sources[same.front()]->key);
        KeptRecord kept = sources[same.back()]->record;
        kept.records = 0;
        for (std::size_t s : same)
            kept.records += sources[s]->record.records;
        f(sources[same.back()]->key, kept);
        for (std::size_t s : same) {
            if (sources[s]->next()) {
                heap.push_back(s);
                std::push_heap(heap.begin(), heap.end(), after);
            }
        }
    }
}

} // namespace

// ---------------------------------------------------------------- records in memory

namespace detail {

struct RunEntry {
    std::uint64_t head = 0; // key bytes 0 to 7
    std::uint64_t tail = 0; // key bytes 8 to 15
    std::uint64_t offset = 0; // of the record in the arena
    std::uint32_t keyLength = 0;
    std::uint32_t sequence = 0; // the order in which records came
};

} // namespace detail

namespace {

using Entry = detail::RunEntry;

// The key of an entry, from its record in the arena.
std::string_view keyOf(const std::string &arena, const Entry &e)
{
    const char *p = arena.data() + e.offset;
    takeVarint(p);
    return {p, e.keyLength};
}

bool sameKey(const std::string &arena, const Entry &a, const Entry &b)
{
    return a.head == b.head && a.tail == b.tail && a.keyLength == b.keyLength &&
           (a.keyLength <= 16 || keyOf(arena, a) == keyOf(arena, b));
}

// The sorted records in memory, one per key: the last of each run of equal
// keys, which is the one that came last.
class MemorySource : public Source {
public:
    MemorySource(const std::string &arena, const std::vector<Entry> &entries) : arena_(arena), entries_(entries) {}

    bool next() override
    {
        if (next_ == entries_.size())
            return false;
        std::size_t last = next_;
        while (last + 1 < entries_.size() && sameKey(arena_, entries_[last], entries_[last + 1]))
            ++last;
        const ParsedRecord parsed = parseRecord(arena_.data() + entries_[last].offset);
        key = parsed.key;
        record = parsed.record;
        record.records = last + 1 - next_;
        bytes_ = {arena_.data() + entries_[last].offset,
                  static_cast<std::size_t>(parsed.end - (arena_.data() + entries_[last].offset))};
        next_ = last + 1;
        return true;
    }

    // The current record as it is held.
    std::string_view bytes() const { return bytes_; }

private:
    const std::string &arena_;
    const std::vector<Entry> &entries_;
    std::size_t next_ = 0;
    std::string_view bytes_;
};

// Sorts the entries: byte order of the keys, a prefix first; equal keys in
// the order they came.
void sortEntries(const std::string &arena, std::vector<Entry> &entries)
{
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.tail != b.tail)
            return a.tail < b.tail;
        if (a.keyLength > 16 || b.keyLength > 16) {
            // string_view compares its characters as unsigned values, a prefix first.
            if (const int order = keyOf(arena, a).compare(keyOf(arena, b)); order != 0)
                return order < 0;
        } else if (a.keyLength != b.keyLength) {
            // Equal up to their ends: the shorter one begins the other.
            return a.keyLength < b.keyLength;
        }
        return a.sequence < b.sequence;
    });
}

} // namespace

RecordRuns::RecordRuns(std::filesystem::path target, RunLimits limits)
    : target_(std::move(target)), limits_(limits)
{
    limits_.mergeWidth = std::max<std::size_t>(limits_.mergeWidth, 2);
}

RecordRuns::~RecordRuns() = default;

void RecordRuns::add(std::string_view bookNumber, std::string_view rest, std::string_view classNumber,
                     std::string_view byline)
{
    // A run of the usual size is room taken once, and used again by every run.
    if (arena_.capacity() == 0 && limits_.runBytes <= (std::size_t{256} << 20))
        arena_.reserve(limits_.runBytes + 4096);
    // UTF-8 and GBK agree on ASCII; other numbers get their GBK bytes here.
    std::optional<std::string> converted;
    if (!isAscii(bookNumber))
        converted = toGbk(bookNumber);
    const std::string_view key = converted ? std::string_view(*converted) : bookNumber;
    if (key.size() > std::numeric_limits<std::uint32_t>::max())
        throw RunFileError("书号过长");

    Entry entry;
    entry.head = bigEndian(key, 0);
    entry.tail = bigEndian(key, 8);
    entry.offset = arena_.size();
    entry.keyLength = static_cast<std::uint32_t>(key.size());
    entry.sequence = static_cast<std::uint32_t>(entries_.size());
    appendRecord(arena_, key, bookNumber, rest, classNumber, byline);
    entries_.push_back(entry);
    ++count_;
    if (arena_.size() + entries_.size() * sizeof(Entry) >= limits_.runBytes ||
        entries_.size() == std::numeric_limits<std::uint32_t>::max())
        spill();
}

std::filesystem::path RecordRuns::newRunFile()
{
    if (!directory_) {
        try {
            directory_.emplace(target_);
        } catch (const FileError &e) {
            throw RunFileError(e.what());
        }
    }
    return directory_->path() / ("run-" + std::to_string(runsWritten_++));
}

void RecordRuns::spill()
{
    sortEntries(arena_, entries_);
    const std::filesystem::path file = newRunFile();
    RunWriter writer(file);
    MemorySource records(arena_, entries_);
    while (records.next())
        writer.write(records.record.records, records.bytes());
    writer.close();
    runFiles_.push_back(file);
    arena_.clear();
    entries_.clear();
}

void RecordRuns::mergeRunFiles(std::size_t first, std::size_t last, const std::function<void()> &poll)
{
    std::vector<std::unique_ptr<Source>> sources;
    for (std::size_t i = first; i < last; ++i)
        sources.push_back(std::make_unique<RunFileSource>(runFiles_[i]));
    const std::filesystem::path merged = newRunFile();
    RunWriter writer(merged);
    std::size_t written = 0;
    mergeSources(sources, [&](std::string_view key, const KeptRecord &r) {
        if (poll && ++written % 65536 == 0)
            poll();
        writer.write(r.records, key, r);
    });
    writer.close();
    sources.clear();
    std::error_code ec;
    for (std::size_t i = first; i < last; ++i)
        std::filesystem::remove(runFiles_[i], ec);
    runFiles_.erase(runFiles_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                    runFiles_.begin() + static_cast<std::ptrdiff_t>(last));
    runFiles_[first] = merged;
}

void RecordRuns::finish(const std::function<void()> &poll)
{
    if (finished_)
        return;
    finished_ = true;
    sortEntries(arena_, entries_);
    // What is in memory is read with the run files: it takes one place of
    // the merge width.
    while (runFiles_.size() + 1 > limits_.mergeWidth) {
        for (std::size_t first = 0; first < runFiles_.size(); ++first) {
            if (poll)
                poll();
            const std::size_t last = std::min(runFiles_.size(), first + limits_.mergeWidth);
            if (last - first > 1)
                mergeRunFiles(first, last, poll);
        }
    }
}

void RecordRuns::forEachKept(const std::function<void(const KeptRecord &)> &f) const
{
    if (!finished_)
        throw std::logic_error("RecordRuns::forEachKept before finish()");
    if (runFiles_.empty()) {
        MemorySource records(arena_, entries_);
        while (records.next())
            f(records.record);
        return;
    }
    std::vector<std::unique_ptr<Source>> sources;
    for (const std::filesystem::path &file : runFiles_)
        sources.push_back(std::make_unique<RunFileSource>(file));
    sources.push_back(std::make_unique<MemorySource>(arena_, entries_));
    mergeSources(sources, [&](std::string_view, const KeptRecord &r) { f(r); });
}

} // namespace tavrin::merge
