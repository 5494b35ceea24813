#include "results/line_results.h"

#include "core/gbk.h"

#include <algorithm>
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

} // namespace

void TextResultReader::readInto(std::vector<SaveDate> &records) { parseTextResult(readWholeFile(file_), records); }

void TabResultReader::readInto(std::vector<SaveDate> &records) { parseTabResult(readWholeFile(file_), records); }

void parseTextResult(std::string_view gbkBytes, std::vector<SaveDate> &records)
{
    const std::string text = fromGbk(gbkBytes);
    reserveForLines(records, text);
    forEachLine(text, [&](std::string_view line) {
        const auto bookNumber = takeField(line, kTextLayout.separator);
        if (!bookNumber)
            return;
        const auto classNumber = takeField(line, kTextLayout.separator);
        if (!classNumber)
            return;
        records.push_back({std::string(*bookNumber), std::string(line), std::string(*classNumber), nullptr});
    });
}

void parseTabResult(std::string_view gbkBytes, std::vector<SaveDate> &records)
{
    const std::string text = fromGbk(gbkBytes);
    reserveForLines(records, text);
    forEachLine(text, [&](std::string_view line) {
        SaveDate record;
        if (const auto bookNumber = takeField(line, kTabLayout.separator))
            record.BookNumber = *bookNumber;
        if (const auto classNumber = takeField(line, kTabLayout.separator))
            record.ClassNumber = *classNumber;
        record.Rest = line;
        records.push_back(std::move(record));
    });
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
