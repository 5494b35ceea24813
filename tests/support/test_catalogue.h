#pragma once
// A small catalogue for the result tests: the full schema with its indexes,
// 图书馆表 with 22 rows (all flags '0'), and books added one by one.

#include "db/database.h"

#include <filesystem>
#include <string>

namespace tavrin::test {

struct Book {
    std::string table;
    std::string bookNumber;
    std::string classNumber;
    std::string author;
    std::string published;
    std::string title;
    bool selected = true;
};

class TestCatalogue {
public:
    // Creates directory/class.mdb.
    explicit TestCatalogue(const std::filesystem::path &directory);

    void setFlag(int number, bool on);
    void add(const Book &book);
    void addSelected(const std::string &table, int count, const std::string &prefix);

    const std::filesystem::path &path() const { return path_; }
    db::Connection &connection() { return connection_; }

private:
    std::filesystem::path path_;
    db::Connection connection_;
};

// A result template at path: 挑书结果 as the catalogue layer makes it, or made
// by the given statement.
void makeTemplate(const std::filesystem::path &path, const std::string &createSql = {});

} // namespace tavrin::test
