#pragma once
// A small catalogue with the offer's columns (ISBN, 出版社, 定价, 复本数):
// the 22 collection tables, 图书馆表 with its 22 rows, and books added one by one.

#include "db/database.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::test {

struct OfferBook {
    std::string table;
    std::string bookNumber;
    std::string isbn;
    std::string title;
    std::string author;
    std::string publisher;
    std::optional<double> price; // nothing: no price
    bool selected = false;
    std::string classNumber = "I247";
};

class OfferCatalogue {
public:
    // Creates directory/class.mdb.
    explicit OfferCatalogue(const std::filesystem::path &directory);

    // Adds the book; returns its row id.
    std::int64_t add(const OfferBook &book);

    const std::filesystem::path &path() const { return path_; }
    db::Connection &connection() { return connection_; }

private:
    std::filesystem::path path_;
    db::Connection connection_;
};

} // namespace tavrin::test
