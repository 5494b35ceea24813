// Converting a real Access catalogue into the program's own catalogue.

#include "catalogue/access_convert.h"
#include "catalogue/catalogue_database.h"

#include "catalogue/collections.h"
#include "db/database.h"
#include "db/password.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>

using namespace tavrin;
using namespace tavrin::catalogue;
using test::fixture;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
namespace fs = std::filesystem;

namespace {

const fs::path &accessCatalogue()
{
    static const fs::path path = fixture("access/catalogue.mdb");
    return path;
}

std::set<std::string> filesIn(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::string mdbExport(const fs::path &file, const std::string &table)
{
    QProcess tool;
    tool.start(QStringLiteral("mdb-export"), {QString::fromStdString(file.string()), QString::fromStdString(table)});
    EXPECT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput().toStdString();
}

// A table of the converted catalogue as mdb-export prints one: a header line,
// then each row with text in double quotes (a quote doubled), integers bare,
// and nothing for a null or an empty text (mdb-export prints no zero-length
// value).
std::string csvOf(db::Connection &c, const std::string &table)
{
    std::vector<std::string> columns;
    db::Prepared info(c, "select name from pragma_table_info(?)");
    info.bind(0, table);
    while (info.step())
        columns.emplace_back(info.text(0));
    std::string select, out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        select += (i ? ", typeof(\"" : "typeof(\"") + columns[i] + "\"), \"" + columns[i] + "\"";
        out += (i ? "," : "") + columns[i];
    }
    out += "\n";
    db::Prepared rows(c, "select " + select + " from \"" + table + "\" order by rowid");
    while (rows.step()) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i)
                out += ",";
            const int at = static_cast<int>(2 * i);
            const std::string_view type = rows.text(at);
            if (type == "null" || rows.text(at + 1).empty())
                continue;
            if (type == "integer") {
                out += rows.text(at + 1);
                continue;
            }
            out += '"';
            for (const char ch : rows.text(at + 1))
                out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            out += '"';
        }
        out += "\n";
    }
    return out;
}

// The catalogue with its last data page (rows of the last collection table)
// wiped: libmdb reads the table without those rows and without an error.
std::string withLastDataPageWiped(std::string bytes)
{
    constexpr std::size_t kPage = 4096;
    for (std::size_t page = bytes.size() / kPage; page-- > 0;) {
        if (bytes[page * kPage] == 0x01) {
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page * kPage), kPage, '\0');
            return bytes;
        }
    }
    ADD_FAILURE() << "no data page";
    return bytes;
}

// The catalogue with the names of 出版日期 (text) and 出版日期范围 (long
// integer) swapped in the definition of its first collection table, so that
// there 出版日期范围 is a text column, as some vendors' files have it.
std::string withTextYearInFirstCollection(std::string bytes)
{
    const auto named = [](const std::u16string &name) {
        std::string out(2, '\0');
        out[0] = static_cast<char>(name.size() * 2);
        for (const char16_t c : name) {
            out += static_cast<char>(c & 0xff);
            out += static_cast<char>(c >> 8);
        }
        return out;
    };
    const std::string names = named(u"出版日期") + named(u"出版日期范围");
    const std::size_t at = bytes.find(names);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no column names to swap";
        return bytes;
    }
    bytes.replace(at, names.size(), named(u"出版日期范围") + named(u"出版日期"));
    return bytes;
}

// Tables of a database: each one's definition (its columns' declared types
// and collations), then every value with its storage class, row by row.
std::map<std::string, std::vector<std::string>> typedTables(db::Connection &c, const std::vector<std::string> &tables)
{
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string &table : tables) {
        std::vector<std::string> &lines = out[table];
        db::Prepared definition(c, "select sql from sqlite_master where type = 'table' and name = ?");
        definition.bind(0, table);
        lines.emplace_back(definition.step() ? definition.text(0) : "no table");
        std::string columns;
        db::Prepared info(c, "select name from pragma_table_info(?)");
        info.bind(0, table);
        while (info.step())
            columns += std::string(columns.empty() ? "" : ", ") + "typeof(" + db::quoteIdentifier(info.text(0)) +
                       "), " + db::quoteIdentifier(info.text(0));
        db::Prepared rows(c, "select " + columns + " from " + db::quoteIdentifier(table) + " order by rowid");
        while (rows.step()) {
            std::string line;
            for (int i = 0; i < rows.columnCount(); i += 2)
                line += std::string(rows.text(i)) + ":" + std::string(rows.text(i + 1)) + "|";
            lines.push_back(line);
        }
    }
    return out;
}

} // namespace

// A snapshot of an Access file opened read-only and the catalogue converted
// from it declare every column alike and hold every value alike, 出版日期范围
// an integer column whether the file keeps it as an integer or as text.
TEST(AccessConvert, ASnapshotTypesAndHoldsColumnsAsTheConversion)
{
    const std::string fixtureBytes = readBytes(accessCatalogue());
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"integer 出版日期范围", fixtureBytes},
        {"text 出版日期范围", withTextYearInFirstCollection(fixtureBytes)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir / "vendor.mdb", c.bytes);
        const ConversionSummary summary = convertAccessCatalogue(dir / "vendor.mdb", dir / "class.mdb", {});
        std::vector<std::string> tables;
        for (const auto &t : summary.tables)
            tables.push_back(t.name);

        db::Connection snapshot(db::sqliteFile(dir / "vendor.mdb"));
        snapshot.open();
        ASSERT_TRUE(snapshot.isAccessSnapshot());
        db::Connection converted(catalogueDatabase(dir / "class.mdb", ""));
        const auto fromSnapshot = typedTables(snapshot, tables);
        const auto fromConversion = typedTables(converted, tables);

        const std::string first(collections().front().table);
        db::Prepared year(snapshot, "select type from pragma_table_info(?) where name = '出版日期范围'");
        year.bind(0, first);
        ASSERT_TRUE(year.step());
        EXPECT_EQ(year.text(0), "INTEGER");
        for (const std::string &table : tables) {
            // The conversion adds nothing to the tables the file has.
            EXPECT_EQ(fromSnapshot.at(table), fromConversion.at(table)) << table;
        }
    }
}

// The catalogue converted from the fixture, statement for statement: every
// table with its columns' types and collations, every index.
TEST(AccessConvert, TheConvertedFixtureHasItsKnownSchema)
{
    TempDir dir;
    convertAccessCatalogue(accessCatalogue(), dir / "class.mdb", {});
    db::Connection c(catalogueDatabase(dir / "class.mdb", ""));
    db::Prepared schema(c, "select sql || ';' from sqlite_master where sql is not null order by rowid");
    std::string statements;
    while (schema.step())
        statements += std::string(schema.text(0)) + "\n";
    EXPECT_EQ(statements, readBytes(fixture("access/catalogue-converted-schema.sql")));
}

TEST(AccessConvert, CarriesOverEveryTableAsMdbExportPrintsIt)
{
    TempDir dir;
    const fs::path target = dir / "class.mdb";
    const std::string original = readBytes(accessCatalogue());
    std::vector<ConversionProgress> progress;
    ConversionOptions options;
    options.password = "Kx-7 pass";
    options.progress = [&](const ConversionProgress &p) { progress.push_back(p); };
    const ConversionSummary summary = convertAccessCatalogue(accessCatalogue(), target, options);

    EXPECT_EQ(readBytes(accessCatalogue()), original);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"class.mdb"});
    ASSERT_EQ(summary.tables.size(), 24u);
    EXPECT_EQ(summary.tables[0].name, "图书馆表");
    EXPECT_EQ(summary.tables[1].name, "分类表");
    EXPECT_EQ(summary.tables[1].rows, 154);
    std::int64_t books = 0;
    for (const auto &t : summary.tables)
        if (isCollectionTable(t.name))
            books += t.rows;
    EXPECT_EQ(books, 400);
    EXPECT_EQ(summary.rows, 400 + 154 + 22);
    EXPECT_TRUE(summary.addedTables.empty());
    EXPECT_TRUE(summary.addedColumns.empty());

    // Every table, flags included, row for row as mdb-export prints it.
    db::Connection c(catalogueDatabase(target, options.password));
    for (const auto &t : summary.tables)
        EXPECT_EQ(csvOf(c, t.name), mdbExport(accessCatalogue(), t.name)) << t.name;

    // The types and indexes the program needs.
    db::Query q(c);
    q.setSql("select sql from sqlite_master where name = '文学图书馆'");
    q.open();
    EXPECT_NE(q.text("sql").find("\"出版日期范围\" INTEGER"), std::string::npos) << q.text("sql");
    EXPECT_NE(q.text("sql").find("\"分类号\" TEXT COLLATE NOCASE"), std::string::npos) << q.text("sql");
    q.setSql("select count(*) as n from 文学图书馆 where 分类号 = 'i211' and typeof(出版日期范围) = 'integer'");
    q.open();
    EXPECT_GT(q.integer("n"), 0);
    q.setSql("select count(*) as n from sqlite_master where type = 'index' and sql is not null");
    q.open();
    EXPECT_EQ(q.integer("n"), 22 * 4 + 2);
    q.setSql("pragma journal_mode");
    q.open();
    EXPECT_EQ(q.text("journal_mode"), "wal");

    // The password is recorded: another one does not open the catalogue.
    db::Connection wrong(catalogueDatabase(target, "other"));
    EXPECT_THROW(wrong.open(), db::DbError);

    // Progress ran table by table up to every row.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().table, "图书馆表");
    EXPECT_EQ(progress.back().stage, ConversionProgress::Stage::Indexing);
    EXPECT_EQ(progress.back().rowsDone, summary.rows);
    EXPECT_EQ(progress.back().rowsTotal, summary.rows);
}

TEST(AccessConvert, InPlaceKeepsTheOriginalAsADatedBackup)
{
    TempDir dir;
    const fs::path catalogue = dir / "class.mdb";
    fs::copy_file(accessCatalogue(), catalogue);
    const ConversionSummary summary = convertCatalogueInPlace(catalogue, {});

    EXPECT_TRUE(std::regex_match(summary.backup.filename().string(),
                                 std::regex(R"(class-access-20\d{6}-\d{6}\.mdb)")))
        << summary.backup;
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"class.mdb", summary.backup.filename().string()}));
    EXPECT_EQ(readBytes(summary.backup), readBytes(accessCatalogue()));
    EXPECT_EQ(access::detectFormat(catalogue), access::Format::NotAccess);
    db::Connection c(catalogueDatabase(catalogue, ""));
    db::Query q(c);
    q.setSql("select count(*) as n from 工业技术图书馆 where 选中标志 = '1'");
    q.open();
    EXPECT_GT(q.integer("n"), 0);
    EXPECT_FALSE(c.isReadOnly());

    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 9;
    t.tm_min = 30;
    t.tm_sec = 5;
    EXPECT_EQ(backupPathFor(dir / "class.mdb", t), dir / "class-access-20240131-093005.mdb");
}

// A conversion that fails leaves the original as it was and no file behind,
// and says why.
TEST(AccessConvert, FailuresLeaveTheOriginalAndNoOutput)
{
    const std::string fixtureBytes = readBytes(accessCatalogue());
    const struct {
        const char *name;
        std::string bytes;  // of class.mdb
        bool targetExists;  // a file is already where the output would go
        const char *reason;
    } cases[] = {
        {"rows lost", withLastDataPageWiped(fixtureBytes), false, "the table 综合性图书馆 records 19 rows, but 0 could be read"},
        {"cut in half", fixtureBytes.substr(0, fixtureBytes.size() / 2), false, "beyond the end of the file"},
        {"not Access", "KX号,书名\n", false, "is not an Access file"},
        {"header only", fixtureBytes.substr(0, 4096), false, "Access file"},
        {"target exists", fixtureBytes, true, "exists already"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir / "class.mdb", c.bytes);
        if (c.targetExists)
            writeBytes(dir / "new.mdb", "someone's file");
        const auto before = filesIn(dir.path());
        try {
            convertAccessCatalogue(dir / "class.mdb", dir / "new.mdb", {});
            ADD_FAILURE() << "converted";
        } catch (const ConversionError &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        if (!c.targetExists) {
            try {
                convertCatalogueInPlace(dir / "class.mdb", {});
                ADD_FAILURE() << "converted in place";
            } catch (const ConversionError &e) {
                EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(filesIn(dir.path()), before);
        EXPECT_EQ(readBytes(dir / "class.mdb"), c.bytes);
        if (c.targetExists) {
            EXPECT_EQ(readBytes(dir / "new.mdb"), "someone's file");
        }
    }
}

TEST(AccessConvert, AReadOnlyDirectoryGetsNoFileAndKeepsTheOriginal)
{
    TempDir dir;
    const fs::path readOnly = dir / "read-only";
    fs::create_directory(readOnly);
    const fs::path catalogue = readOnly / "class.mdb";
    fs::copy_file(accessCatalogue(), catalogue);
    ::chmod(catalogue.c_str(), 0644);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(readOnly.c_str(), 0555);

    // 0: both conversions failed naming the directory's file; else the step that did not.
    auto attempt = [&]() -> int {
        try {
            convertCatalogueInPlace(catalogue, {});
            return 1;
        } catch (const ConversionError &e) {
            if (std::string(e.what()).find(readOnly.string()) == std::string::npos)
                return 2;
        }
        try {
            convertAccessCatalogue(catalogue, readOnly / "new.mdb", {});
            return 3;
        } catch (const ConversionError &e) {
            if (std::string(e.what()).find(readOnly.string()) == std::string::npos)
                return 4;
        }
        return 0;
    };
    // Permissions do not stop root, so as root the attempt runs in a child
    // process under an unprivileged user.
    EXPECT_EQ(tavrin::test::runUnprivileged(attempt), 0);
    ::chmod(readOnly.c_str(), 0755);
    EXPECT_EQ(filesIn(readOnly), std::set<std::string>{"class.mdb"});
    EXPECT_EQ(readBytes(catalogue), readBytes(accessCatalogue()));
}

TEST(AccessConvert, CancelStopsAndLeavesNothing)
{
    TempDir dir;
    std::atomic<bool> cancel{false};
    ConversionOptions options;
    options.cancel = &cancel;
    options.progress = [&](const ConversionProgress &p) {
        if (p.table == "文学图书馆")
            cancel = true;
    };
    fs::copy_file(accessCatalogue(), dir / "class.mdb");
    EXPECT_THROW(convertCatalogueInPlace(dir / "class.mdb", options), ConversionCancelled);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"class.mdb"});
    EXPECT_EQ(readBytes(dir / "class.mdb"), readBytes(accessCatalogue()));
}

namespace {

// A source of hand-made tables, as another reader would give them.
struct Table {
    std::string name;
    std::vector<access::Column> columns;
    std::vector<SourceRow> rows;
    std::int64_t declared;
};

TableSource sourceOf(std::vector<Table> tables)
{
    return [tables](TableSink &sink) {
        std::vector<SourceTable> list;
        for (const Table &t : tables)
            list.push_back({t.name, t.declared});
        sink.tables(list);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            sink.beginTable(i, tables[i].columns);
            for (const SourceRow &r : tables[i].rows)
                sink.row(i, r);
        }
    };
}

} // namespace

// What the program needs and the file lacks is added (and named); what the
// file has beyond it is kept; names the program keeps for itself are refused.
TEST(AccessConvert, AddsTheProgramsTablesAndColumnsAndKeepsOthers)
{
    TempDir dir;
    const ConversionSummary summary = convertCatalogue(
        sourceOf({{"文学图书馆", {{"KX号", false}, {"分类号", false}, {"册数", true}}, {{"KX1", "I11", "3"}}, 1},
                  {"供应商", {{"名称", false}}, {{"书店\"甲\""}, {std::nullopt}}, 2}}),
        dir / "class.mdb", {});
    EXPECT_EQ(summary.addedTables.size(), 23u); // 21 collections, 图书馆表, 分类表
    EXPECT_EQ(summary.addedColumns.size(), 7u);
    EXPECT_EQ(summary.addedColumns.front(), "文学图书馆.书名");
    db::Connection c(catalogueDatabase(dir / "class.mdb", ""));
    EXPECT_EQ(csvOf(c, "文学图书馆"),
              "KX号,分类号,册数,书名,作者,出版日期,出版日期范围,页数,选中标志,图书馆代码\n\"KX1\",\"I11\",3,,,,,,,\n");
    EXPECT_EQ(csvOf(c, "供应商"), "名称\n\"书店\"\"甲\"\"\"\n\n");
    EXPECT_EQ(csvOf(c, "分类表"), "分类号,分类名称,级别,包含于,图书馆代码\n");

    const struct {
        std::vector<Table> tables;
        const char *reason;
    } refused[] = {
        {{{"tavrin_security", {{"a", false}}, {}, 0}}, "keeps for itself"},
        {{{"sqlite_stat1", {{"a", false}}, {}, 0}}, "keeps for itself"},
        {{{"文学图书馆", {{"a", false}}, {{"x"}}, 2}}, "records 2 rows"},
    };
    for (const auto &r : refused) {
        try {
            convertCatalogue(sourceOf(r.tables), dir / "other.mdb", {});
            ADD_FAILURE() << r.reason;
        } catch (const ConversionError &e) {
            EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(dir / "other.mdb"));
    }
}
