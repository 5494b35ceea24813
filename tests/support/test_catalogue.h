#pragma once
// The catalogues the tests build: one Book (a row of a collection table, with
// the offer's columns for a catalogue that has them) and one builder of a
// small real catalogue with options: the plain structure with its indexes,
// or the structure of a catalogue made from an offer (ISBN, 出版社, 定价,
// 复本数, no indexes), empty or filled from a real Access catalogue. Also the
// result template of the database results.

#include "db/database.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin::test {

struct Book {
    std::string table{}; // the collection table
    std::string bookNumber{};
    std::optional<std::string> title{}; // nothing: null, for every optional text
    std::optional<std::string> author{};
    std::optional<std::string> flag = "0"; // 选中标志
    std::string classNumber{};
    int year = 2000;                       // 出版日期范围
    std::optional<std::string> published{}; // 出版日期; nothing: "<year>-01"
    std::optional<std::string> pages = "100";
    // Written only into a catalogue with the offer's columns.
    std::string isbn{};
    std::string publisher{};
    std::optional<double> price{}; // nothing: no price
    int copies = 1;
};

struct CatalogueOptions {
    // Where class.mdb goes; nothing: a temporary program directory of the
    // catalogue's own, with the settings file (tavrin.ini, holding the
    // password) beside it.
    std::optional<std::filesystem::path> directory{};
    std::string password{};      // recorded in the catalogue; empty: none
    bool offerColumns = false; // the structure of a catalogue made from an offer
    // A real Access catalogue whose 22 collection tables, 图书馆表 and 分类表
    // fill the catalogue instead of the 22 rows of 图书馆表 it gets otherwise.
    std::optional<std::filesystem::path> accessRows{};
};

class TestCatalogue {
public:
    explicit TestCatalogue(CatalogueOptions options = {});

    const std::filesystem::path &directory() const { return directory_; }
    const std::filesystem::path &path() const { return path_; }
    db::Connection &connection() { return connection_; }
    db::ConnectionSettings connectionSettings() const;

    // Adds the book to its collection table; returns its row id.
    std::int64_t addBook(const Book &book);
    void addBooks(const std::vector<Book> &books);
    // n books of one class, numbered from the next free book number, titles
    // "书<number>", all of one year and flag.
    void addBooks(const std::string &table, const std::string &classNo, int n, int year = 2000,
                  const std::string &flag = "0");
    // count selected books numbered prefix0, prefix1, ..., of class I2.
    void addSelected(const std::string &table, int count, const std::string &prefix);
    // A category row of 分类表.
    void addCategory(const std::string &table, const std::string &classNo, const std::string &name,
                     const std::string &level, const std::string &parent);
    // The collection flag (选择标志) of the collection with that 编号.
    void setFlag(int number, bool on);

    // Writes testlevel.bin from 分类表, and years.ini.
    void writeTree();
    void writeYears(const std::string &text);
    // Gives every collection table of a catalogue built without them the
    // offer's columns (ISBN, 出版社, 定价, 复本数), all empty, as a catalogue
    // delivered by a vendor and priced later.
    void addOfferColumns();

    long long count(const std::string &sql);
    std::string flagOf(const std::string &table, const std::string &bookNumber);
    std::string collectionFlag(const std::string &table);

private:
    std::optional<TempDir> ownDirectory_;
    std::filesystem::path directory_;
    std::filesystem::path path_;
    CatalogueOptions options_;
    db::Connection connection_;
    int nextNumber_ = 100000;
};

// Writes the book into its collection table through connection (its offer's
// columns too when offerColumns); returns its row id.
std::int64_t insertBook(db::Connection &connection, const Book &book, bool offerColumns = false);

// Every row of a collection table as one line of its values (KX号 first),
// so that two states of a table compare as sets.
std::multiset<std::string> tableRows(db::Connection &catalogue, const std::string &table);

// The catalogue around an import of holdings: the first three book numbers
// of 文学图书馆 and of 工业技术图书馆 (returned, in that order) with the
// first in lower case and selected, the second selected, the third released,
// the fourth given the prefix "ABCDEFG-", the fifth blanked, and the sixth
// held only by a leftover 学校馆藏 of an interrupted import.
std::vector<std::string> arrangeHeldBooks(db::Connection &catalogue);

// A result template at path: 挑书结果 as the catalogue layer makes it, or made
// by the given statement.
void makeTemplate(const std::filesystem::path &path, const std::string &createSql = {});

} // namespace tavrin::test
