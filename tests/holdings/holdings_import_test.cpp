// The import of holdings: the real Access holdings (Jet 4 and ACE) and SQLite
// holdings against a catalogue converted from the real Access catalogue.
#include "holdings/holdings_import.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"

#include "access/access_reader.h"
#include "catalogue/collections.h"
#include "holdings/holdings_importer.h"
#include "holdings/holdings_source.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>

using namespace tavrin;
using namespace tavrin::holdings;
namespace fs = std::filesystem;

namespace {

constexpr int kHoldingsRows = 60;   // 58 catalogue books, KX999001 and KX999002
constexpr int kHeldBooks = 58;      // every 7th of the 400 books
constexpr int kCatalogueBooks = 400;

std::string upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        out.push_back(line.substr(start, bar - start));
    out.push_back(line.substr(start));
    return out;
}

using Rows = std::map<std::string, std::multiset<std::string>>;

struct Catalogue {
    test::TempDir dir;
    fs::path path = dir / "class.mdb";

    Catalogue() { test::TestCatalogue({.directory = dir.path(), .accessRows = test::fixture("access/catalogue.mdb")}); }
    db::ConnectionSettings connectionSettings() const { return catalogueDatabase(path, ""); }

    Rows rows() const
    {
        db::Connection c(connectionSettings());
        Rows all;
        for (const auto &collection : collections())
            all[std::string(collection.table)] = test::tableRows(c, std::string(collection.table));
        return all;
    }
    std::vector<fs::path> backups() const
    {
        std::vector<fs::path> found;
        for (const auto &entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("class-导入前备份-", 0) == 0)
                found.push_back(entry.path());
        return found;
    }
    long long count(const std::string &sql, const std::vector<db::Value> &values = {}) const
    {
        db::Connection c(connectionSettings());
        db::Prepared q(c, sql);
        q.bindAll(values);
        return q.step() ? q.integer(0) : -1;
    }
    // Books over every collection, or those whose number is the given one in any case.
    long long books(const std::optional<std::string> &number = std::nullopt) const
    {
        long long sum = 0;
        for (const auto &collection : collections()) {
            const std::string from = "select count(*) from " + quoteTable(collection.table);
            sum += number ? count(from + " where upper(KX号) = ?", {upper(*number)}) : count(from);
        }
        return sum;
    }
};

// The book numbers of the holdings fixture, read with the Access reader.
std::vector<std::optional<std::string>> fixtureNumbers()
{
    const access::Table table = access::AccessFile(test::fixture("access/holdings.mdb")).readTable("学校馆藏");
    std::vector<std::optional<std::string>> numbers;
    for (const auto &row : table.rows)
        numbers.push_back(row.at(0));
    return numbers;
}

void writeSqliteHoldings(const fs::path &path, const std::vector<std::optional<std::string>> &numbers,
                         const std::string &createSql = "CREATE TABLE 学校馆藏 (KX号 TEXT, 书名 TEXT, 入藏日期 TEXT)")
{
    fs::create_directories(path.parent_path());
    db::createDatabaseFile(path);
    db::Connection c(db::withRollbackJournal(db::sqliteFile(path)));
    c.executeScript(createSql);
    if (numbers.empty())
        return;
    db::Prepared insert(c, "INSERT INTO 学校馆藏 (KX号) VALUES (?)");
    for (const auto &n : numbers) {
        if (n)
            insert.bind(0, *n);
        else
            insert.bindNull(0);
        insert.run();
    }
}

class RecordingProgress : public HoldingsImportProgress {
public:
    void collectionStarted(std::string_view table) override { tables.emplace_back(table); }
    std::vector<std::string> tables;
};

std::vector<std::string> importOrderTables()
{
    std::vector<std::string> tables;
    for (int number : exportOrder())
        tables.emplace_back(*collectionTable(number));
    return tables;
}

// The rows of a table without those whose number is held; counts the
// selected ones taken out.
std::multiset<std::string> withoutHeld(const std::multiset<std::string> &rows, const std::set<std::string> &held,
                                       int *selectedTaken, int *taken)
{
    std::multiset<std::string> kept;
    for (const auto &line : rows) {
        const auto f = fields(line);
        if (held.count(upper(f[0]))) {
            ++*taken;
            *selectedTaken += f[7] == "1";
        } else {
            kept.insert(line);
        }
    }
    return kept;
}

} // namespace

TEST(HoldingsImport, DeletesExactlyTheHeldBooksAfterABackupAndASecondImportDeletesNothing)
{
    std::set<std::string> held;
    for (const auto &n : fixtureNumbers())
        held.insert(upper(n.value()));

    const struct {
        const char *name;
        std::function<fs::path(const fs::path &dir)> place;
    } cases[] = {
        {"holdings.mdb", [](const fs::path &) { return test::fixture("access/holdings.mdb"); }},
        {"holdings.accdb in folders with spaces and quotes",
         [](const fs::path &dir) {
             const fs::path target = dir / "本馆 it's \"odd\"" / "my holdings' \"copy\".accdb";
             fs::create_directories(target.parent_path());
             fs::copy_file(test::fixture("access/holdings.accdb"), target);
             return target;
         }},
        {"SQLite holdings with spaces and quotes",
         [](const fs::path &dir) {
             const fs::path target = dir / "a b 'c' \"d\"" / "馆藏 'x'.mdb";
             writeSqliteHoldings(target, fixtureNumbers());
             return target;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Catalogue catalogue;
        const fs::path holdings = c.place(catalogue.dir.path());
        const Rows before = catalogue.rows();

        RecordingProgress progress;
        const auto outcome = importHoldings(catalogue.connectionSettings(), holdings, &progress);
        ASSERT_EQ(outcome.failure, "");
        EXPECT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.holdingsRows, kHoldingsRows);
        EXPECT_EQ(progress.tables, importOrderTables());

        // Exactly the held books are gone; every other row is as it was.
        const Rows after = catalogue.rows();
        int selected = 0, deleted = 0;
        ASSERT_EQ(outcome.collections.size(), static_cast<std::size_t>(kCollectionCount));
        for (const auto &result : outcome.collections) {
            int tableSelected = 0, tableDeleted = 0;
            EXPECT_EQ(after.at(result.table), withoutHeld(before.at(result.table), held, &tableSelected, &tableDeleted))
                << result.table;
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_EQ(result.deleted, tableDeleted) << result.table;
            EXPECT_EQ(result.selectedDeleted, tableSelected) << result.table;
            selected += tableSelected;
            deleted += tableDeleted;
        }
        EXPECT_EQ(deleted, kHeldBooks);
        EXPECT_EQ(outcome.deleted(), kHeldBooks);
        EXPECT_GT(selected, 0); // the fixture's selected books include held ones
        EXPECT_EQ(outcome.selectedDeleted(), selected);
        EXPECT_EQ(catalogue.count("select count(*) from sqlite_master where name = '学校馆藏'"), 0);

        // The backup sits beside the catalogue, opens, and holds every book as before.
        ASSERT_EQ(catalogue.backups(), std::vector<fs::path>{outcome.backup});
        {
            db::Connection backup(catalogueDatabase(outcome.backup, ""));
            for (const auto &collection : collections()) {
                const std::string table(collection.table);
                EXPECT_EQ(test::tableRows(backup, table), before.at(table)) << table;
            }
        }
        const std::string message = importMessage(outcome);
        EXPECT_EQ(message.rfind(kImportDone, 0), 0u) << message;
        EXPECT_NE(message.find(outcome.backup.string()), std::string::npos) << message;
        EXPECT_NE(message.find("共删除已入藏的图书 58 本，其中已选 " + std::to_string(selected) + " 本"),
                  std::string::npos)
            << message;

        // Nothing is held any more: nothing changes, and no backup is needed.
        const auto again = importHoldings(catalogue.connectionSettings(), holdings);
        EXPECT_TRUE(again.ok()) << importMessage(again);
        EXPECT_EQ(again.deleted(), 0);
        EXPECT_EQ(again.backup, fs::path());
        EXPECT_EQ(importMessage(again), std::string(kImportDone) + "\n共删除已入藏的图书 0 本，其中已选 0 本。\n"
                                                                  "书目中没有已入藏的图书，书目没有改动，无需备份。");
        EXPECT_EQ(catalogue.rows(), after);
        EXPECT_EQ(catalogue.backups().size(), 1u);
    }
}

TEST(HoldingsImport, AHoldingsFileThatCannotServeSaysWhyAndChangesNothing)
{
    Catalogue catalogue;
    const fs::path dir = catalogue.dir.path();
    writeSqliteHoldings(dir / "no-table.db", {}, "CREATE TABLE 馆藏 (KX号 TEXT)");
    writeSqliteHoldings(dir / "no-column.db", {}, "CREATE TABLE 学校馆藏 (书号 TEXT, 书名 TEXT)");
    // A SQLite file whose 学校馆藏 cannot be read, and whose own names put
    // the engine's words for another kind of file into the error: it is
    // still a SQLite file that cannot be read, not a file of another kind.
    writeSqliteHoldings(dir / "broken-view.db", {},
                        "CREATE TABLE \"file is not a database\" (KX号 TEXT);"
                        "CREATE VIEW 学校馆藏 AS SELECT KX号 FROM \"file is not a database\";"
                        "DROP TABLE \"file is not a database\";");
    test::writeBytes(dir / "notes.txt", "KX100000\r\nKX100007\r\n");
    const Rows before = catalogue.rows();

    const struct {
        fs::path holdings;
        std::string message;
    } cases[] = {
        {test::fixture("access/catalogue.mdb"), noHoldingsTableMessage()},
        {dir / "no-table.db", noHoldingsTableMessage()},
        {dir / "no-column.db", noBookNumberColumnMessage()},
        {dir / "notes.txt", "导入异常!所选文件不是 Access 或 SQLite 数据库："},
        {dir / "broken-view.db", "导入异常!无法读取所选数据库："},
        {fs::path(), kNoValidDbMessage},
        {dir / "missing.mdb", "导入异常!找不到所选数据库："},
        {catalogue.path, "导入异常!所选数据库就是书目数据库本身"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.holdings.string());
        const auto outcome = importHoldings(catalogue.connectionSettings(), c.holdings);
        EXPECT_EQ(outcome.failure.rfind(c.message, 0), 0u) << outcome.failure;
        EXPECT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.collections.empty());
        EXPECT_EQ(importMessage(outcome), outcome.failure);
    }
    EXPECT_EQ(noHoldingsTableMessage(), "导入异常!所选数据库中没有表“学校馆藏”，没有删除任何图书。");
    EXPECT_EQ(noBookNumberColumnMessage(), "导入异常!所选数据库的表“学校馆藏”中没有列“KX号”，没有删除任何图书。");
    EXPECT_EQ(catalogue.rows(), before);
    EXPECT_TRUE(catalogue.backups().empty());

    // A real Access catalogue opens read-only: nothing can be deleted from it.
    const auto readOnly = importHoldings(catalogueDatabase(test::fixture("access/catalogue.mdb"), ""),
                                         test::fixture("access/holdings.mdb"));
    EXPECT_NE(readOnly.failure.find("只读"), std::string::npos) << readOnly.failure;
}

TEST(HoldingsImport, MatchesBookNumbersWithoutCaseAndIgnoresBlanksAndALeftoverTable)
{
    Catalogue catalogue;
    // Catalogue numbers in lower case, a number with many letters, a blank
    // number, a leftover table of an interrupted import whose rows must not
    // count.
    std::vector<std::string> books;
    {
        db::Connection c(catalogue.connectionSettings());
        books = test::arrangeHeldBooks(c);
    }
    const auto lower = [](std::string s) {
        for (char &ch : s)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    const fs::path holdings = catalogue.dir / "holdings.db";
    writeSqliteHoldings(holdings, {books[0], lower(books[1]), "Kx" + books[2].substr(2),
                                   "abcdefg-" + lower(books[3]), "", "  ", std::nullopt, "KX999999"});

    const auto outcome = importHoldings(catalogue.connectionSettings(), holdings);
    ASSERT_TRUE(outcome.ok()) << importMessage(outcome);
    EXPECT_EQ(outcome.deleted(), 4);
    EXPECT_EQ(outcome.selectedDeleted(), 2);
    EXPECT_EQ(catalogue.books(), kCatalogueBooks - 4);
    for (const std::string &number : {books[0], books[1], books[2], "ABCDEFG-" + books[3]})
        EXPECT_EQ(catalogue.books(number), 0) << number;
    EXPECT_EQ(catalogue.books(""), 1);       // a blank held number deletes no book
    EXPECT_EQ(catalogue.books(books[5]), 1); // nor does the leftover table
    EXPECT_EQ(catalogue.count("select count(*) from sqlite_master where name = '学校馆藏'"), 0);
}

TEST(HoldingsImport, AFailingCollectionKeepsItsBooksUnmarkedAndIsNamedInsteadOfDone)
{
    Catalogue catalogue;
    {
        db::Connection c(catalogue.connectionSettings());
        // One collection fails at the delete, after its books were marked;
        // another at the marking.
        c.executeScript("CREATE TRIGGER 不许删除 BEFORE DELETE ON 文学图书馆 BEGIN SELECT RAISE(ABORT, '不许删除'); END;"
                        "CREATE TRIGGER 不许标记 BEFORE UPDATE ON 综合性图书馆 BEGIN SELECT RAISE(ABORT, '不许标记'); END");
    }
    const Rows before = catalogue.rows();
    const auto outcome = importHoldings(catalogue.connectionSettings(), test::fixture("access/holdings.mdb"));

    EXPECT_EQ(outcome.failure, "");
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failedCollections(), (std::vector<std::string>{"文学图书馆", "综合性图书馆"}));
    const Rows after = catalogue.rows();
    // Nothing deleted there, and nothing left marked '2'.
    EXPECT_EQ(after.at("文学图书馆"), before.at("文学图书馆"));
    EXPECT_EQ(after.at("综合性图书馆"), before.at("综合性图书馆"));
    EXPECT_LT(after.at("工业技术图书馆").size(), before.at("工业技术图书馆").size());
    EXPECT_GT(outcome.deleted(), 0);

    const std::string message = importMessage(outcome);
    EXPECT_EQ(message.find(kImportDone), std::string::npos) << message;
    EXPECT_NE(message.find("文学图书馆：不许删除"), std::string::npos) << message;
    EXPECT_NE(message.find("综合性图书馆：不许标记"), std::string::npos) << message;
    EXPECT_NE(message.find(outcome.backup.string()), std::string::npos) << message;
}

TEST(HoldingsImport, HeldBooksAreFoundThroughTheBookNumberIndex)
{
    Catalogue catalogue;
    db::Connection c(catalogue.connectionSettings());
    copyHoldings(c, test::fixture("access/holdings.mdb"));
    ASSERT_FALSE(spellHeldNumbers(c));
    for (const char *table : {"工业技术图书馆", "文学图书馆"}) {
        for (const db::Statement &s : {heldCountStatement(db::Engine::Sqlite, table), findHeldStatement(db::Engine::Sqlite, table),
                                       heldSelectedCountStatement(db::Engine::Sqlite, table), markHeldStatement(db::Engine::Sqlite, table),
                                       deleteMarkedStatement(db::Engine::Sqlite, table)}) {
            db::Prepared plan(c, "EXPLAIN QUERY PLAN " + s.sql);
            plan.bindAll(s.params);
            std::string steps;
            while (plan.step())
                steps += std::string(plan.text(3)) + "\n";
            SCOPED_TRACE(s.sql + "\n" + steps);
            EXPECT_EQ(steps.find(std::string("SCAN ") + table), std::string::npos);
            EXPECT_NE(steps.find(std::string("SEARCH ") + table + " USING "), std::string::npos);
        }
    }
}

TEST(HoldingsImport, SpellsBookNumbersInEveryCaseOfTheirLatinLetters)
{
    const struct {
        std::string number;
        std::set<std::string> spellings;
    } cases[] = {
        {"KX12", {"KX12", "kX12", "Kx12", "kx12"}},
        {"123", {"123"}},
        {"书A号", {"书A号", "书a号"}},
        {"abcd", {"abcd", "Abcd", "aBcd", "abCd", "abcD", "ABcd", "AbCd", "AbcD", "aBCd", "aBcD", "abCD", "ABCd",
                  "ABcD", "AbCD", "aBCD", "ABCD"}},
        {"ABCDE1", {}}, // more letters than are spelled out
    };
    for (const auto &c : cases) {
        const auto spellings = caseSpellings(c.number);
        EXPECT_EQ(std::set<std::string>(spellings.begin(), spellings.end()), c.spellings) << c.number;
        EXPECT_EQ(spellings.size(), c.spellings.size()) << c.number;
        if (!spellings.empty()) {
            EXPECT_EQ(spellings.front(), c.number);
        }
    }
}

TEST(HoldingsImport, TheBackupIsDatedAndNeverReplacesAFile)
{
    test::TempDir dir;
    const std::time_t when = std::time(nullptr);
    const fs::path first = backupPath(dir / "class.mdb", when);
    EXPECT_EQ(first.parent_path(), dir.path());
    EXPECT_TRUE(std::regex_match(first.filename().string(), std::regex("class-导入前备份-[0-9]{8}-[0-9]{6}\\.mdb")))
        << first;
    test::writeBytes(first, "taken");
    const fs::path second = backupPath(dir / "class.mdb", when);
    EXPECT_EQ(second.filename().string(), first.stem().string() + "-2.mdb");
}

TEST(HoldingsImporter, RunsOnItsThreadAndHandsProgressAndOutcomeToTheOwner)
{
    Catalogue catalogue;
    HoldingsImporter importer;
    std::vector<std::string> tables;
    std::optional<HoldingsImportOutcome> result;
    std::size_t tablesAtResult = 0;
    bool onOwnerThread = true;
    importer.setProgressHandler([&](const std::string &table) {
        tables.push_back(table);
        onOwnerThread = onOwnerThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    importer.setResultHandler([&](const HoldingsImportOutcome &outcome) {
        result = outcome;
        tablesAtResult = tables.size();
        onOwnerThread = onOwnerThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });

    ASSERT_TRUE(importer.start(catalogue.connectionSettings(), test::fixture("access/holdings.accdb")));
    EXPECT_TRUE(importer.isRunning());
    EXPECT_FALSE(importer.start(catalogue.connectionSettings(), test::fixture("access/holdings.accdb")));
    importer.waitForIdle();
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok()) << importMessage(*result);
    EXPECT_EQ(result->deleted(), kHeldBooks);
    EXPECT_EQ(tables, importOrderTables());
    EXPECT_EQ(tablesAtResult, tables.size());
    EXPECT_TRUE(onOwnerThread);
    EXPECT_FALSE(importer.isRunning());
    EXPECT_EQ(catalogue.books(), kCatalogueBooks - kHeldBooks);
    EXPECT_EQ(importNotice("文学图书馆"), "正在导入，请稍后......（文学图书馆）");
}
