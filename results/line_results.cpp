#include "results/line_results.h"

#include "core/gbk.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tavrin::results {
namespace {

// Calls f for every line of a text: a line ends at CR LF, a lone CR or a lone
// LF (the break is not part of it); a last line without a break counts.
template <class F>
void forEachLine(std::string_view text, F &&f)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

// Cuts the text before the first separator off the front of rest.
std::optional<std::string_view> takeField(std::string_view &rest, std::string_view separator)
{
    const std::size_t at = rest.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = rest.substr(0, at);
    rest.remove_prefix(at + separator.size());
    return field;
}

// Room for the records of a text: one per line at most.
void reserveForLines(std::vector<SaveDate> &records, std::string_view text)
{
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    records.reserve(records.size() + lines);
}

void textLinesInto(std::string_view text, const RecordSink &sink)
{
    forEachLine(text, [&](std::string_view line) {
        const auto bookNumber = takeField(line, kTextLayout.separator);
        if (!bookNumber)
            return;
        const auto classNumber = takeField(line, kTextLayout.separator);
        if (!classNumber)
            return;
        sink({*bookNumber, line, *classNumber});
    });
}

void tabLinesInto(std::string_view text, const RecordSink &sink)
{
    forEachLine(text, [&](std::string_view line) {
        RecordView record;
        if (const auto bookNumber = takeField(line, kTabLayout.separator))
            record.BookNumber = *bookNumber;
        if (const auto classNumber = takeField(line, kTabLayout.separator))
            record.ClassNumber = *classNumber;
        record.Rest = line;
        sink(record);
    });
}

void appendTo(std::vector<SaveDate> &records, const RecordView &r)
{
    records.push_back({std::string(r.BookNumber), std::string(r.Rest), std::string(r.ClassNumber), nullptr});
}

// Where the bytes read so far may be cut: just after the last line break
// that is known to be whole (a CR at the very end may still be followed by
// the LF of its CR LF); 0 when there is none.
std::size_t endOfLastWholeBreak(std::string_view bytes)
{
    for (std::size_t i = bytes.size(); i-- > 0;) {
        if (bytes[i] == '\n')
            return i + 1;
        if (bytes[i] == '\r' && i + 1 < bytes.size())
            return i + 1;
    }
    return 0;
}

} // namespace

void forEachPieceOfLines(const std::filesystem::path &file, const std::function<void(std::string_view)> &f,
                         std::size_t pieceBytes)
{
    const auto failure = [&](int error) {
        return FileError("无法读取文件 " + file.string() + "：" + std::strerror(error));
    };
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw failure(errno);
    std::string pending; // bytes read and not yet handed on
    bool atEnd = false;
    while (!atEnd) {
        const std::size_t had = pending.size();
        pending.resize(had + pieceBytes);
        const ssize_t n = ::read(fd.get(), pending.data() + had, pieceBytes);
        if (n < 0) {
            pending.resize(had);
            if (errno == EINTR)
                continue;
            throw failure(errno);
        }
        pending.resize(had + static_cast<std::size_t>(n));
        atEnd = n == 0;
        const std::size_t cut = atEnd ? pending.size() : endOfLastWholeBreak(pending);
        // A piece of about pieceBytes is handed on whole; a shorter read
        // (a pipe) waits for more unless it completes a piece.
        if (cut == 0 || (!atEnd && pending.size() < pieceBytes))
            continue;
        f(fromGbk(std::string_view(pending).substr(0, cut)));
        pending.erase(0, cut);
    }
}

void TextResultReader::read(const RecordSink &sink)
{
    forEachPieceOfLines(file_, [&](std::string_view text) { textLinesInto(text, sink); });
}

void TabResultReader::read(const RecordSink &sink)
{
    forEachPieceOfLines(file_, [&](std::string_view text) { tabLinesInto(text, sink); });
}

void parseTextResult(std::string_view gbkBytes, std::vector<SaveDate> &records)
{
    const std::string text = fromGbk(gbkBytes);
    reserveForLines(records, text);
    textLinesInto(text, [&](const RecordView &r) { appendTo(records, r); });
}

void parseTabResult(std::string_view gbkBytes, std::vector<SaveDate> &records)
{
    const std::string text = fromGbk(gbkBytes);
    reserveForLines(records, text);
    tabLinesInto(text, [&](const RecordView &r) { appendTo(records, r); });
}

LineResultWriter::LineResultWriter(const std::filesystem::path &target, LineLayout layout)
    : file_(target), out_(file_.temporaryPath(), GbkFileWriter::Mode::Create, target), layout_(layout)
{
}

void LineResultWriter::write(const SaveDate &r)
{
    out_.write(r.BookNumber);
    out_.write(layout_.separator);
    out_.write(r.ClassNumber);
    out_.write(layout_.separator);
    if (r.byline) {
        out_.write(r.byline->author);
        out_.write(layout_.separator);
        out_.write(r.byline->published);
        out_.write(layout_.separator);
    }
    out_.write(r.Rest);
    out_.write(layout_.lineEnd);
}

void LineResultWriter::commit()
{
    out_.close();
    file_.commit();
}

} // namespace tavrin::results
