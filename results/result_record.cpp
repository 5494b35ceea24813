#include "results/result_record.h"

#include <charconv>
#include <vector>

namespace tavrin::results {
namespace {

// Fields are joined by the unit separator, which no catalogue text holds;
// one held all the same is dropped rather than shifting the fields.
constexpr char kUnit = '\x1f';
constexpr std::string_view kMark = "B1";

void addField(std::string &out, std::string_view field)
{
    out += kUnit;
    for (char c : field)
        if (c != kUnit)
            out += c;
}

} // namespace

std::string bylineText(const Byline &b)
{
    std::string out(kMark);
    addField(out, b.author);
    addField(out, b.published);
    addField(out, b.isbn);
    addField(out, b.publisher);
    addField(out, b.priceFen ? std::to_string(*b.priceFen) : std::string());
    addField(out, std::to_string(b.copies));
    return out;
}

std::optional<Byline> bylineFromText(std::string_view text)
{
    if (text.substr(0, kMark.size()) != kMark)
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::size_t start = kMark.size();
    while (start < text.size() && text[start] == kUnit) {
        const std::size_t end = text.find(kUnit, start + 1);
        fields.push_back(text.substr(start + 1, (end == std::string_view::npos ? text.size() : end) - start - 1));
        start = end == std::string_view::npos ? text.size() : end;
    }
    if (fields.size() != 6)
        return std::nullopt;
    Byline b;
    b.author = fields[0];
    b.published = fields[1];
    b.isbn = fields[2];
    b.publisher = fields[3];
    if (!fields[4].empty()) {
        std::int64_t fen = 0;
        if (std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), fen).ec == std::errc())
            b.priceFen = fen;
    }
    std::from_chars(fields[5].data(), fields[5].data() + fields[5].size(), b.copies);
    return b;
}

} // namespace tavrin::results
