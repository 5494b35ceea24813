#pragma once
// A small real catalogue in a temporary program directory: the 22 collection
// tables with their indexes, 图书馆表, 分类表, the books a test adds, and the
// tree file built from it.

#include "db/database.h"
#include "tests/support/temp_dir.h"

#include <string>

namespace tavrin::test {

struct TestBook {
    std::string title;
    std::string author;
    int year = 2000;
    std::string bookNumber;
    std::string classNumber;
    std::string flag = "0";
};

class CatalogueFixture {
public:
    explicit CatalogueFixture(const std::string &password = {});

    const std::filesystem::path &directory() const { return dir_.path(); }
    std::filesystem::path path() const { return dir_ / "class.mdb"; }
    db::Connection &connection() { return connection_; }
    db::ConnectionSettings connectionSettings() const;

    // A category row of 分类表.
    void addCategory(const std::string &table, const std::string &classNo, const std::string &name,
                     const std::string &level, const std::string &parent);
    void addBook(const std::string &table, const TestBook &book);
    // n books of one class, numbered from the next free book number, titles
    // "书<number>", all of one year and flag.
    void addBooks(const std::string &table, const std::string &classNo, int n, int year = 2000,
                  const std::string &flag = "0");
    // Writes testlevel.bin from 分类表 (and the settings file with the password).
    void writeTree();
    void writeYears(const std::string &text);

    long long count(const std::string &sql);
    std::string flagOf(const std::string &table, const std::string &bookNumber);
    std::string collectionFlag(const std::string &table);

private:
    TempDir dir_;
    std::string password_;
    db::Connection connection_;
    int nextNumber_ = 100000;
};

} // namespace tavrin::test
