#pragma once
// One picked book as the Excel result holds it: the values a vendor needs
// to take the order back, the copies wanted, and the book number by which
// a merge knows the book.

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::results {

struct PickRow {
    std::string isbn;        // as the catalogue or the offer wrote it
    std::string title;       // 书名
    std::string author;      // 作者
    std::string publisher;   // 出版社
    std::string published;   // 出版日期, as text
    std::string classNumber; // 分类号
    std::string bookNumber;  // KX号
    // 定价 in fen (hundredths of a yuan); none when the book has no price.
    std::optional<std::int64_t> priceFen;
    int copies = 1; // 复本数

    bool operator==(const PickRow &) const = default;
};

} // namespace tavrin::results
