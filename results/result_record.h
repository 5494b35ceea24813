#pragma once
// The record every result file is read into and written from, by the export
// and by the merge alike.
//
// A record read from a result file has three fields: BookNumber (KX号, the
// merge's duplicate key), ClassNumber (分类号) and Rest: everything after the
// second column of a text or tab line, separators included, or the 书名 of a
// database row. A book exported from the catalogue also carries its author
// and publication date apart (byline); Rest is then its title, and each
// writer puts the five values where its layout wants them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::results {

inline constexpr const char *kTextSeparator = "   |   ";

struct Byline {
    std::string author;    // 作者
    std::string published; // 出版日期
    // What a catalogue made from a vendor's offer, or an Excel result, has
    // besides: empty (none, 1 copy) for other books.
    std::string isbn{};
    std::string publisher{};                // 出版社
    std::optional<std::int64_t> priceFen{}; // 定价 in fen
    int copies = 1;                         // 复本数

    bool operator==(const Byline &) const = default;
};

// A byline as one text (the merge keeps it so with the record it belongs
// to), and read back; nothing for a text that is no byline.
std::string bylineText(const Byline &byline);
std::optional<Byline> bylineFromText(std::string_view text);

struct SaveDate {
    std::string BookNumber;
    std::string Rest;
    std::string ClassNumber;
    // Only books of the catalogue have one; kept apart so that the records a
    // merge holds by the million stay small.
    std::shared_ptr<const Byline> byline{};

    bool operator==(const SaveDate &other) const
    {
        return BookNumber == other.BookNumber && Rest == other.Rest && ClassNumber == other.ClassNumber &&
               (byline == other.byline || (byline && other.byline && *byline == *other.byline));
    }
};

// A book of the catalogue with its five values.
inline SaveDate catalogueBook(std::string bookNumber, std::string classNumber, std::string author,
                              std::string published, std::string title)
{
    return {std::move(bookNumber), std::move(title), std::move(classNumber),
            std::make_shared<const Byline>(Byline{std::move(author), std::move(published)})};
}

} // namespace tavrin::results
