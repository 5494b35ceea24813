#include "access/access_reader.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

using namespace tavrin::access;
using tavrin::test::fixture;
using tavrin::test::TempDir;
using tavrin::test::writeBytes;

namespace {

using Row = std::vector<std::optional<std::string>>;

const std::vector<std::string> kCollections = {
    "经典理论图书馆", "哲学宗教图书馆", "社会科学总论图书馆", "政治法律图书馆", "军事图书馆",
    "经济图书馆", "文化科学教育体育图书馆", "语言文字图书馆", "文学图书馆", "工业技术图书馆",
    "艺术图书馆", "历史地理图书馆", "自然科学总论图书馆", "数理科学和化学图书馆", "天文地球图书馆",
    "生物科学图书馆", "医药卫生图书馆", "农业科学图书馆", "交通运输图书馆", "航空航天图书馆",
    "环科安全图书馆", "综合性图书馆",
};

std::size_t columnIndex(const Table &table, const std::string &name)
{
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].name == name)
            return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// Every row whose column `key` holds `value`.
std::vector<Row> rowsWhere(const Table &table, const std::string &key, const std::string &value)
{
    const std::size_t k = columnIndex(table, key);
    std::vector<Row> found;
    std::copy_if(table.rows.begin(), table.rows.end(), std::back_inserter(found),
                 [&](const Row &row) { return row[k] == value; });
    return found;
}

std::string header(std::string_view engine, char version)
{
    std::string bytes("\x00\x01\x00\x00", 4);
    bytes += engine;
    bytes += '\0';
    bytes += version;
    bytes.resize(4096, '\0');
    return bytes;
}

void writeSqlite(const std::filesystem::path &path)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE 学校馆藏 (KX号 TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

TEST(AccessFormat, RecognisesAccessFilesByTheirHeaderOnly)
{
    TempDir dir;
    writeBytes(dir / "jet3.mdb", header("Standard Jet DB", 0));
    writeBytes(dir / "jet4.mdb", header("Standard Jet DB", 1));
    writeBytes(dir / "ace2016.accdb", header("Standard ACE DB", 5));
    writeBytes(dir / "short.mdb", header("Standard Jet DB", 1).substr(0, 0x14));
    writeBytes(dir / "other.mdb", header("Standard Foo DB", 1));
    writeBytes(dir / "text.mdb", "KX号,书名\nKX100000,诗词选集\n");
    writeBytes(dir / "empty.mdb", "");
    writeSqlite(dir / "sqlite.mdb");

    const struct {
        std::filesystem::path path;
        Format expected;
    } cases[] = {
        {fixture("access/catalogue.mdb"), Format::Jet4},
        {fixture("access/holdings.mdb"), Format::Jet4},
        {fixture("access/holdings.accdb"), Format::Ace},
        {dir / "jet3.mdb", Format::Jet3},
        {dir / "jet4.mdb", Format::Jet4},
        {dir / "ace2016.accdb", Format::Ace},
        {dir / "short.mdb", Format::NotAccess},
        {dir / "other.mdb", Format::NotAccess},
        {dir / "text.mdb", Format::NotAccess},
        {dir / "empty.mdb", Format::NotAccess},
        {dir / "sqlite.mdb", Format::NotAccess},
        {dir / "missing.mdb", Format::NotAccess},
        {dir.path(), Format::NotAccess},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detectFormat(c.path), c.expected) << c.path;
}

TEST(AccessFile, ListsTheUserTablesInCatalogueOrder)
{
    std::vector<std::string> catalogue = {"图书馆表", "分类表"};
    catalogue.insert(catalogue.end(), kCollections.begin(), kCollections.end());
    const struct {
        std::string file;
        Format format;
        std::vector<std::string> tables;
    } cases[] = {
        {"access/catalogue.mdb", Format::Jet4, catalogue},
        {"access/holdings.mdb", Format::Jet4, {"学校馆藏"}},
        {"access/holdings.accdb", Format::Ace, {"学校馆藏"}},
        {"access/result-picks.mdb", Format::Jet4, {"挑书结果"}},
        {"access/result-template.mdb", Format::Jet4, {"挑书结果"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const AccessFile file(fixture(c.file));
        EXPECT_EQ(file.format(), c.format);
        EXPECT_EQ(file.tableNames(), c.tables);
        for (const auto &name : c.tables)
            EXPECT_TRUE(file.hasTable(name)) << name;
        EXPECT_FALSE(file.hasTable("MSysObjects"));
        EXPECT_FALSE(file.hasTable("不存在的表"));
    }
}

TEST(AccessFile, ReadsEveryRowAndColumn)
{
    const struct {
        std::string file;
        std::string table;
        std::size_t columns;
        std::size_t rows;
    } cases[] = {
        {"access/catalogue.mdb", "图书馆表", 4, 22},
        {"access/catalogue.mdb", "分类表", 5, 154},
        {"access/catalogue.mdb", "文学图书馆", 9, 20},
        {"access/catalogue.mdb", "综合性图书馆", 9, 19},
        {"access/holdings.mdb", "学校馆藏", 3, 60},
        {"access/holdings.accdb", "学校馆藏", 3, 60},
        {"access/result-picks.mdb", "挑书结果", 5, 38},
        {"access/result-template.mdb", "挑书结果", 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " " + c.table);
        const Table table = AccessFile(fixture(c.file)).readTable(c.table);
        EXPECT_EQ(table.columns.size(), c.columns);
        EXPECT_EQ(table.rows.size(), c.rows);
        for (const Row &row : table.rows)
            ASSERT_EQ(row.size(), c.columns);
    }

    // Every collection table of the catalogue, 400 books with distinct numbers.
    const AccessFile file(fixture("access/catalogue.mdb"));
    std::vector<std::string> numbers;
    for (const auto &name : kCollections) {
        const Table table = file.readTable(name);
        const std::size_t kx = columnIndex(table, "KX号");
        for (const Row &row : table.rows)
            numbers.push_back(row[kx].value_or(""));
    }
    EXPECT_EQ(numbers.size(), 400u);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

TEST(AccessFile, ReadsChineseTextDatesAndNullsAlikeFromJet4AndAce)
{
    const Table mdb = AccessFile(fixture("access/holdings.mdb")).readTable("学校馆藏");
    const Table accdb = AccessFile(fixture("access/holdings.accdb")).readTable("学校馆藏");
    EXPECT_EQ(mdb.rows, accdb.rows);

    for (const Table *table : {&mdb, &accdb}) {
        ASSERT_EQ(table->columns.size(), 3u);
        EXPECT_EQ(table->columns[0].name, "KX号");
        EXPECT_EQ(table->columns[1].name, "书名");
        EXPECT_EQ(table->columns[2].name, "入藏日期");
        for (const Column &column : table->columns)
            EXPECT_FALSE(column.integer) << column.name;

        const auto first = rowsWhere(*table, "KX号", "KX100000");
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0], (Row{"KX100000", "诗词选集", "2004-11-09 11:33:20"}));
        const auto own = rowsWhere(*table, "KX号", "KX999001");
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0], (Row{"KX999001", "馆藏独有的书", "2008-01-10 21:20:00"}));
        const auto nulls = rowsWhere(*table, "KX号", "KX999002");
        ASSERT_EQ(nulls.size(), 1u);
        EXPECT_EQ(nulls[0], (Row{"KX999002", std::nullopt, std::nullopt}));
    }
}

TEST(AccessFile, TellsEmptyTextFromNull)
{
    // The file stores a zero-length text, not a null, as a top class's parent.
    const Table classes = AccessFile(fixture("access/catalogue.mdb")).readTable("分类表");
    const std::size_t level = columnIndex(classes, "级别");
    const std::size_t parent = columnIndex(classes, "包含于");
    std::size_t tops = 0;
    for (const Row &row : classes.rows) {
        const bool top = row[level] == "1";
        tops += top;
        ASSERT_TRUE(row[parent].has_value()) << row[0].value_or("?");
        EXPECT_EQ(row[parent]->empty(), top) << row[0].value_or("?");
    }
    EXPECT_EQ(tops, 22u);

    const Table picks = AccessFile(fixture("access/result-picks.mdb")).readTable("挑书结果");
    EXPECT_EQ(rowsWhere(picks, "KX号", "KX100003"),
              (std::vector<Row>{{"KX100003", "自然文化", "周勇", "1994-01", "A111"},
                                {"KX100003", "同一书号再次出现", std::nullopt, std::nullopt, "I211"}}));
}

TEST(AccessFile, FlagsIntegerColumnsAndReadsThemAsDecimalText)
{
    const AccessFile file(fixture("access/catalogue.mdb"));

    const Table books = file.readTable("文学图书馆");
    for (const Column &column : books.columns)
        EXPECT_EQ(column.integer, column.name == "出版日期范围") << column.name;
    const auto book = rowsWhere(books, "KX号", "KX100140");
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book[0], (Row{"故事百科（第2版）", "王静等", "1993-09", "1993", "429", "KX100140", "I211",
                            "1", "文学图书馆"}));

    const Table libraries = file.readTable("图书馆表");
    ASSERT_EQ(libraries.columns.size(), 4u);
    EXPECT_TRUE(libraries.columns[0].integer);
    std::vector<std::string> selected;
    for (std::size_t i = 0; i < libraries.rows.size(); ++i) {
        const Row &row = libraries.rows[i];
        EXPECT_EQ(row[0], std::to_string(i + 1));
        EXPECT_EQ(row[1], kCollections[i]);
        if (row[3] == "1")
            selected.push_back(row[1].value_or(""));
    }
    EXPECT_EQ(selected, (std::vector<std::string>{"文学图书馆", "工业技术图书馆"}));
}

TEST(AccessFile, TextComesOutAsUtf8WhateverTheEnvironmentAsks)
{
    // libmdb would otherwise convert to the character set named here.
    const char *old = std::getenv("MDBICONV");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("MDBICONV", "ISO-8859-1", 1);
    const Table table = AccessFile(fixture("access/holdings.accdb")).readTable("学校馆藏");
    if (saved)
        setenv("MDBICONV", saved->c_str(), 1);
    else
        unsetenv("MDBICONV");
    EXPECT_EQ(rowsWhere(table, "书名", "馆藏独有的书").size(), 1u);
}

TEST(AccessFile, RejectsMissingTablesAndFilesThatAreNotAccess)
{
    const AccessFile file(fixture("access/holdings.mdb"));
    EXPECT_THROW(file.readTable("不存在的表"), AccessError);
    EXPECT_THROW(file.readTable(""), AccessError);
    EXPECT_THROW(file.readTable("学校馆"), AccessError);

    TempDir dir;
    writeBytes(dir / "text.mdb", "KX号,书名\nKX100000,诗词选集\n");
    writeSqlite(dir / "sqlite.mdb");
    // An Access header followed by nothing that libmdb can read.
    writeBytes(dir / "header-only.mdb", header("Standard Jet DB", 1).substr(0, 64));
    for (const char *name : {"text.mdb", "sqlite.mdb", "missing.mdb", "header-only.mdb"})
        EXPECT_THROW(AccessFile(dir / name), AccessError) << name;
    EXPECT_THROW(AccessFile(dir.path()), AccessError);
}

// Two bytes changed in holdings.mdb. 学校馆藏's rows sit on page 26; its
// first row (bytes 110549-110591 of the file) is: column count, the date,
// KX号 and 书名, then the end of data, the offsets of 书名 (at 110585) and
// KX号 (at 110587), the variable-column count (at 110589) and the null mask.
TEST(AccessFile, CorruptRowsAreAccessErrorsNamingTheFileAndTheFault)
{
    const std::string original = tavrin::test::readBytes(fixture("access/holdings.mdb"));
    const struct {
        std::size_t offset;
        std::string bytes;
        const char *fault;
    } cases[] = {
        {110585, std::string("\x05\x00", 2), "lies outside the row"},       // KX号 ends before it starts
        {110587, std::string("\xff\x0f", 2), "lies outside the row"},       // KX号 starts past the page
        {110549, std::string("\xff\xff", 2), "null mask"},                  // 65,535 columns in the row
        {110589, std::string("\xff\x00", 2), "variable-column offsets"},    // 255 variable columns
        {26 * 4096 + 14, std::string("\x05\x00", 2), "outside the page's row area"}, // row in the header
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        std::string bytes = original;
        bytes.replace(c.offset, c.bytes.size(), c.bytes);
        const auto path = dir / ("corrupt " + std::to_string(c.offset) + ".mdb");
        writeBytes(path, bytes);
        try {
            const AccessFile file(path);
            file.readTable("学校馆藏");
            ADD_FAILURE() << "read without an error";
        } catch (const AccessError &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find("学校馆藏 has a corrupt row"), std::string::npos) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
    }
}

TEST(AccessFile, StreamsTheSameRowsItReadsWhole)
{
    const AccessFile file(fixture("access/catalogue.mdb"));
    const Table whole = file.readTable("分类表");
    std::vector<Column> columns;
    std::vector<Row> rows;
    file.readTable(
        "分类表", [&](const std::vector<Column> &c) { columns = c; }, [&](Row &&row) { rows.push_back(std::move(row)); });
    ASSERT_EQ(columns.size(), whole.columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].name, whole.columns[i].name);
        EXPECT_EQ(columns[i].integer, whole.columns[i].integer);
    }
    EXPECT_EQ(rows, whole.rows);

    // An exception of the caller's own passes through as it is.
    struct Stop {};
    EXPECT_THROW(file.readTable(
                     "分类表", [](const std::vector<Column> &) {}, [](Row &&) { throw Stop{}; }),
                 Stop);
}
