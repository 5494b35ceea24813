// tavrin-catalogue search on a small demo catalogue, its output checked
// against SQLite's own answer to the same condition, and on the same
// catalogue pushed to a server.
#include "transfer/server_schema.h"
#include "catalogue/collections.h"
#include "db/pg_connection.h"
#include "tests/server/server_database.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/demo_generator.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

struct Raw {
    sqlite3 *db = nullptr;
    explicit Raw(const fs::path &file) { sqlite3_open(file.c_str(), &db); }
    ~Raw() { sqlite3_close(db); }
    void exec(const std::string &sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    // The tool's output for a condition, written out by SQLite itself.
    std::string expected(const std::vector<std::string> &tables, const std::string &where, const std::string &keyword)
    {
        std::string rows;
        long long found = 0, selected = 0;
        for (const std::string &table : tables) {
            sqlite3_stmt *stmt = nullptr;
            const std::string sql = "select KX号, 分类号, 书名, 作者, 出版日期, 选中标志 from \"" + table + "\" where " +
                                    where + " order by rowid";
            EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
            const std::string pattern = "%" + keyword + "%";
            sqlite3_bind_text(stmt, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                ++found;
                rows += table;
                for (int i = 0; i < 6; ++i) {
                    rows += '\t';
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                    for (const char *c = text ? text : ""; *c; ++c)
                        rows += *c == '\t' ? std::string("\\t") : std::string(1, *c);
                }
                const auto *flag = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 5));
                selected += flag && std::string(flag) == "1";
                rows += '\n';
            }
            sqlite3_finalize(stmt);
        }
        return "found\t" + std::to_string(found) + "\tselected\t" + std::to_string(selected) + "\n" + rows;
    }
};

std::vector<std::string> searchOrderTables()
{
    std::vector<std::string> tables;
    for (const int number : searchOrder())
        tables.emplace_back(*collectionTable(number));
    return tables;
}

// The catalogue file of a demo of 300 books that generate makes in dir.
fs::path demoCatalogue(const test::TempDir &dir)
{
    const fs::path out = dir / "demo";
    const test::ToolRun run = test::runTool({"generate", "--books", "300", "--seed", "5", "--out", out.string()});
    if (run.exitCode != 0)
        throw std::runtime_error("generate failed: " + run.err);
    return out / kCatalogueFileName;
}

} // namespace

TEST(SearchCommand, PrintsCountsAndRowsInSearchOrderAsSqliteFindsThem)
{
    test::TempDir dir;
    const fs::path catalogue = demoCatalogue(dir);
    Raw raw(catalogue);
    // Some picks, a null author and a title with a tab (printed escaped).
    raw.exec("update 文学图书馆 set 选中标志 = '1' where rowid % 3 = 0");
    raw.exec("update 经济图书馆 set 选中标志 = '1' where rowid % 2 = 0");
    raw.exec("update 文学图书馆 set 作者 = null where rowid = 2");
    raw.exec("update 经济图书馆 set 书名 = '会计' || char(9) || '教程' where rowid = 1");
    const std::vector<std::string> all = searchOrderTables();
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> tables;
        std::string where;
        std::string keyword;
        bool findsSome;
    } cases[] = {
        {{"教程"}, all, "书名 like ?", "教程", true},
        {{"--field", "作者", "--not", "--filter", "selected", "王"}, all, "作者 not like ? and 选中标志 = '1'", "王", true},
        {{"--scope", "文学图书馆", "--filter", "unselected", "%"}, {"文学图书馆"}, "书名 like ? and 选中标志 = '0'", "%", true},
        {{"--field", "作者", "--not", "_"}, all, "作者 not like ?", "_", false}, // "_" is in every author
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        std::vector<std::string> args{"search", catalogue.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ToolRun run = test::runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, raw.expected(c.tables, c.where, c.keyword));
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n') > 1, c.findsSome);
    }

    const struct {
        std::vector<std::string> args;
        const char *message;
    } bad[] = {
        {{"--field", "出版社", "x"}, "--field"},
        {{"--filter", "some", "x"}, "--filter"},
        {{"--scope", "图书馆表", "x"}, "--scope"},
        {{""}, "书名不能为空"},
        {{"--field", "作者", ""}, "作者不能为空"},
    };
    for (const auto &b : bad) {
        std::vector<std::string> args{"search", catalogue.string()};
        args.insert(args.end(), b.args.begin(), b.args.end());
        const test::ToolRun run = test::runTool(args);
        EXPECT_EQ(run.exitCode, 1) << b.message;
        EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// search-index makes the text index ready; search then answers through it
// with the same output as SQLite's own scan, and after an edit made without
// the index (which makes it stale) scans and finds the edit.
TEST(SearchCommand, SearchIndexMakesTheIndexReadyAndSearchesAgreeWithSqliteEitherWay)
{
    test::TempDir dir;
    const fs::path catalogue = demoCatalogue(dir);
    Raw raw(catalogue);
    raw.exec("update 文学图书馆 set 选中标志 = '1' where rowid % 3 = 0");
    const std::vector<std::string> all = searchOrderTables();
    const auto agree = [&](const std::string &keyword, bool findsSome) {
        for (const bool negated : {false, true}) {
            std::vector<std::string> args{"search", catalogue.string()};
            if (negated)
                args.push_back("--not");
            args.push_back(keyword);
            const test::ToolRun run = test::runTool(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, raw.expected(all, negated ? "书名 not like ?" : "书名 like ?", keyword)) << keyword;
            if (!negated) {
                EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n') > 1, findsSome) << keyword;
            }
        }
    };
    const auto makeReady = [&](const std::string &found, const std::string &done) {
        const test::ToolRun run = test::runTool({"search-index", catalogue.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with("found\t" + found + "\n" + done + "\t" + (catalogue.parent_path() / "class.mdb.search").string() +
                                        "\t"))
            << run.out;
        EXPECT_TRUE(run.out.ends_with(" ms\n")) << run.out;
    };

    makeReady("missing", "built");
    makeReady("ready", "kept");
    for (const char *keyword : {"教程", "学", "网络", "孤本"})
        agree(keyword, std::string(keyword) != "孤本");

    raw.exec("update 经济图书馆 set 书名 = '孤本' where rowid = 1");
    agree("孤本", true);
    makeReady("stale", "built");
    agree("孤本", true);

    const test::ToolRun missing = test::runTool({"search-index", (catalogue.parent_path() / "nothing.mdb").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
}

// search and search-index given a server's connection string: search prints
// what it prints for the catalogue file it was pushed from; search-index
// keeps the gram index the push made, makes it for a catalogue of the schema
// before it, and makes it again where a collection lost its triggers.
TEST(SearchCommand, OnAServerSearchesAsTheFileAndSearchIndexMakesTheGramIndex)
{
    SKIP_WITHOUT_SERVER();
    test::TempDir dir;
    const fs::path catalogue = demoCatalogue(dir);
    {
        Raw raw(catalogue);
        raw.exec("update 文学图书馆 set 选中标志 = '1' where rowid % 3 = 0");
        raw.exec("update 经济图书馆 set 书名 = 'Excel' || char(92) || '会计' where rowid = 1");
    }
    test::ServerDatabase server;
    ASSERT_EQ(test::runTool({"push", catalogue.string(), server.conninfo()}).exitCode, 0);
    const auto agree = [&] {
        const std::vector<std::vector<std::string>> searches = {
            {"教程"}, {"学"}, {"EXCEL\\"}, {"--not", "网络"}, {"--field", "作者", "王"},
            {"--filter", "unselected", "理"}, {"--scope", "文学图书馆", "--filter", "selected", "学"}, {"学%版"}};
        for (const auto &s : searches) {
            std::vector<std::string> onFile{"search", catalogue.string()}, onServer{"search", server.conninfo()};
            onFile.insert(onFile.end(), s.begin(), s.end());
            onServer.insert(onServer.end(), s.begin(), s.end());
            const test::ToolRun file = test::runTool(onFile), served = test::runTool(onServer);
            ASSERT_EQ(served.exitCode, 0) << served.err;
            EXPECT_EQ(served.out, file.out) << s.back();
            EXPECT_GT(std::count(file.out.begin(), file.out.end(), '\n'), 1) << s.back();
        }
    };
    const auto makeReady = [&](const std::string &found, const std::string &done) {
        const test::ToolRun run = test::runTool({"search-index", server.conninfo()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with("found\t" + found + "\n" + done + "\ttavrin_grams\t")) << run.out;
        EXPECT_TRUE(run.out.ends_with(" ms\n")) << run.out;
    };
    pg::PgConnection admin(server.conninfo());
    const auto version = [&] { return admin.exec("select version from tavrin_schema").integer(0, 0); };

    makeReady("ready", "kept");
    agree();
    admin.execScript("drop trigger tavrin_grams_delete on 经济图书馆");
    makeReady("stale", "built");
    makeReady("ready", "kept");
    // A catalogue pushed before the gram index existed.
    admin.execScript("drop function tavrin_grams_inserted() cascade; drop table tavrin_grams; "
                     "update tavrin_schema set version = 1");
    agree();
    makeReady("missing", "built");
    EXPECT_EQ(version(), transfer::kServerSchemaVersion);
    agree();
}
