// The tavrin-catalogue executable: exit status, messages and the password
// rules of its commands.
#include "db/database.h"
#include "catalogue/catalogue_database.h"
#include "core/settings.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/demo_generator.h"

#include <algorithm>
#include <optional>
#include <gtest/gtest.h>

using namespace tavrin;
using tavrin::test::runTool;
using tavrin::test::ToolRun;
namespace fs = std::filesystem;

namespace {

std::size_t lineCount(const std::string &text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

} // namespace

TEST(CatalogueTool, BadArgumentsAndFailuresExitWithOneAndSayWhy)
{
    test::TempDir dir;
    const std::string catalogue = test::fixture("access/catalogue.mdb").string();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "usage:"},
        {{"frobnicate"}, "unknown command"},
        {{"dump", catalogue}, "usage:"},
        {{"dump", (dir / "missing.mdb").string(), "图书馆表"}, "missing.mdb"},
        {{"dump", catalogue, "NoSuchTable"}, "'NoSuchTable' is not a table of the catalogue"},
        {{"tree", (dir / "missing.mdb").string(), (dir / "t.bin").string()}, "missing.mdb"},
        {{"generate", "--books", "many", "--out", dir.path().string()}, "--books"},
        {{"generate", "--books", "5"}, "usage:"},
        {{"generate", "--books", "5", "--colour", "red", "--out", dir.path().string()}, "--colour"},
        {{"generate", "--books", "5", "--password", "", "--out", dir.path().string()}, "password"},
    };
    for (const auto &c : cases) {
        const ToolRun run = runTool(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "t.bin"));
    EXPECT_FALSE(fs::exists(dir / kCatalogueFileName));
}

TEST(CatalogueTool, GeneratesWithItsOwnPasswordAndOpensWithThePasswordBesideTheCatalogue)
{
    test::TempDir dir;
    const fs::path out = dir / "demo";
    const ToolRun generated = runTool({"generate", "--books", "50", "--seed", "3", "--out", out.string()});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    EXPECT_EQ(lineCount(generated.out), 1u);
    // The password comes from the tavrin.ini the build put beside the tool.
    const fs::path toolDir = fs::path(TAVRIN_CATALOGUE_TOOL).parent_path();
    const std::string password = Settings::load(toolDir).password;
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(Settings::load(out).password, password);

    const std::string catalogue = (out / kCatalogueFileName).string();
    const ToolRun dump = runTool({"dump", catalogue, "图书馆表"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(lineCount(dump.out), 23u);
    EXPECT_TRUE(dump.out.starts_with("编号\t图书馆代码\t分类号\t选择标志\n1\t经典理论图书馆\tA1\t0\n"));

    const ToolRun wrong = runTool({"dump", "--password", "not-it", catalogue, "图书馆表"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("Not a valid password."), std::string::npos) << wrong.err;

    const ToolRun tree = runTool({"tree", catalogue, (dir / "tree.bin").string()});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_EQ(test::readBytes(dir / "tree.bin"), test::readBytes(out / kTreeFileName));
}

class TreeToolOnEngine : public test::EngineTest {};

// The tree file of a catalogue file and of the same catalogue on the server
// are the same bytes: sibling categories in the order of their class numbers
// without regard to ASCII case, equal ones in the order of 分类表.
TEST_P(TreeToolOnEngine, WritesTheSameTreeFromEitherEngine)
{
    test::TestCatalogue cat;
    cat.addCategory("文学图书馆", "I12", "外国文学", "2", "I1");
    cat.addCategory("文学图书馆", "i11", "中国文学", "2", "I1");
    cat.addCategory("文学图书馆", "I11", "古代文学", "2", "I1");
    cat.addCategory("文学图书馆", "I111", "诗歌", "3", "I11");
    cat.writeTree();
    test::EngineCatalogue on(cat, GetParam());
    const std::string catalogue = GetParam() == db::Engine::Postgres ? on.settings().conninfo : cat.path().string();

    test::TempDir dir;
    const ToolRun tree = runTool({"tree", catalogue, (dir / "tree.bin").string()});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_EQ(test::readBytes(dir / "tree.bin"), test::readBytes(cat.directory() / kTreeFileName));
    const ToolRun shown = runTool({"tree-show", (dir / "tree.bin").string()});
    EXPECT_NE(shown.out.find("  1\tI1\t文学图书馆\t文学图书馆\n"
                             "    2\ti11\t文学图书馆\t中国文学\n"
                             "    2\tI11\t文学图书馆\t古代文学\n"
                             "      3\tI111\t文学图书馆\t诗歌\n"
                             "    2\tI12\t文学图书馆\t外国文学\n"),
              std::string::npos)
        << shown.out;
}

INSTANTIATE_TEST_SUITE_P(Engines, TreeToolOnEngine, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         test::engineName);

TEST(CatalogueTool, TreeShowPrintsNodesByDepthAndRejectsBadFiles)
{
    test::TempDir dir;
    const auto tree = dir / "testlevel.bin";
    ASSERT_EQ(runTool({"tree", test::fixture("access/catalogue.mdb").string(), tree.string()}).exitCode, 0);
    const ToolRun shown = runTool({"tree-show", tree.string()});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.out.starts_with("0\t\t\t全部图书\n  1\tA1\t经典理论图书馆\t经典理论图书馆\n    2\tA11\t经典理论图书馆\t"))
        << shown.out.substr(0, 200);
    EXPECT_EQ(lineCount(shown.out), 1u + 22u * 7u);

    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } bad[] = {
        {"short.bin", std::string("\x45\x20\x56\x00\x54\x00", 6), "Unable to load tree structure, not enough data available."},
        {"magic.bin", std::string(12, '\0'), "Unable to load tree structure, the format is wrong."},
        {"version.bin", std::string("\x45\x20\x56\x00\x54\x00\x03\x00\x20\x00\x46\x20", 12), "the version is unknown."},
        {"anchor.bin", std::string("\x45\x20\x56\x00\x54\x00\x02\x00\x20\x00\x46\x20\x01\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00", 24),
         "A node's anchor chunk is missing."},
    };
    for (const auto &b : bad) {
        test::writeBytes(dir / b.name, b.bytes);
        const ToolRun run = runTool({"tree-show", (dir / b.name).string()});
        EXPECT_EQ(run.exitCode, 1) << b.name;
        EXPECT_NE(run.err.find(b.message), std::string::npos) << b.name << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << b.name;
    }
    EXPECT_EQ(runTool({"tree-show", (dir / "missing.bin").string()}).exitCode, 1);
}

TEST(CatalogueTool, ExportWritesTheSelectedBooksAndPrintsHowMany)
{
    test::TempDir dir;
    const auto out = dir / "picks.txt";
    const ToolRun run = runTool({"export", test::fixture("access/catalogue.mdb").string(), out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = test::readBytes(out);
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    EXPECT_GT(lines, 0u);
    EXPECT_EQ(run.out, std::to_string(lines) + "\n");
    EXPECT_EQ(runTool({"export", test::fixture("access/catalogue.mdb").string(), (dir / "x.doc").string()}).exitCode, 1);
}

TEST(CatalogueTool, ImportHoldingsDeletesTheHeldBooksAndPrintsThemPerCollection)
{
    test::TempDir dir;
    const fs::path out = dir / "demo";
    ASSERT_EQ(runTool({"generate", "--books", "60", "--out", out.string()}).exitCode, 0);
    const fs::path catalogue = out / kCatalogueFileName;
    std::vector<std::string> held;
    {
        db::Connection c(catalogueDatabase(catalogue, Settings::load(out).password));
        db::Prepared books(c, "select KX号 from 文学图书馆 limit 3");
        while (books.step())
            held.emplace_back(books.text(0));
    }
    ASSERT_EQ(held.size(), 3u);
    held[0] = "kx" + held[0].substr(2); // matched without regard to case
    const fs::path holdings = dir / "本馆 'holdings'.db";
    {
        db::createDatabaseFile(holdings);
        db::Connection h(db::sqliteFile(holdings));
        h.executeScript("CREATE TABLE 学校馆藏 (KX号 TEXT)");
        for (const auto &number : held)
            h.execute(db::Statement("INSERT INTO 学校馆藏 VALUES (?)", {number}));
    }

    const ToolRun first = runTool({"import-holdings", catalogue.string(), holdings.string()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(lineCount(first.out), 22u + 2u);
    EXPECT_TRUE(first.out.starts_with("经典理论图书馆\t0\t0\n工业技术图书馆\t0\t0\n")) << first.out;
    EXPECT_NE(first.out.find("\n文学图书馆\t3\t0\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\ntotal\t3\t0\nbackup\t" + out.string() + "/class-导入前备份-"), std::string::npos)
        << first.out;

    const ToolRun second = runTool({"import-holdings", catalogue.string(), holdings.string()});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("\ntotal\t0\t0\nbackup\t-\n"), std::string::npos) << second.out;

    const ToolRun missing =
        runTool({"import-holdings", catalogue.string(), test::fixture("access/catalogue.mdb").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("没有表“学校馆藏”"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");
}

TEST(CatalogueTool, MergePrintsTheRecordsReadAndWritten)
{
    test::TempDir dir;
    const auto picks = test::fixture("access/result-picks.mdb").string();
    const std::string line = "KX100003   |   Z1   |   Later wins";
    test::writeBytes(dir / "later.txt", line + "\r\r\n");
    const auto out = dir / "merged.txt";
    const ToolRun run = runTool({"merge", out.string(), picks, (dir / "later.txt").string(), (dir / "x.csv").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "records read: 39\nrecords written: 37\n");
    EXPECT_NE(run.err.find("x.csv"), std::string::npos) << "passed over, and said so";
    const std::string bytes = test::readBytes(out);
    EXPECT_EQ(lineCount(bytes), 37u);
    EXPECT_NE(bytes.find(line + "\r\r\n"), std::string::npos);

    // A database output from the template given, and failures that name their file.
    tools::writeResultTemplate(dir / "sr.mdb");
    const ToolRun database =
        runTool({"merge", "--template", (dir / "sr.mdb").string(), (dir / "m.mdb").string(), out.string()});
    ASSERT_EQ(database.exitCode, 0) << database.err;
    EXPECT_EQ(database.out, "records read: 37\nrecords written: 37\n");
    const ToolRun noTemplate =
        runTool({"merge", "--template", (dir / "none.mdb").string(), (dir / "n.mdb").string(), out.string()});
    EXPECT_EQ(noTemplate.exitCode, 1);
    EXPECT_NE(noTemplate.err.find("none.mdb"), std::string::npos) << noTemplate.err;
    const ToolRun missing = runTool({"merge", (dir / "m.txt").string(), (dir / "gone.txt").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("gone.txt"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir / "m.txt"));
    const ToolRun badName = runTool({"merge", (dir / "m.doc").string(), picks});
    EXPECT_EQ(badName.exitCode, 1);
    EXPECT_NE(badName.err.find("usage:"), std::string::npos);
}

// The password need not stand in the process list: standard input and the
// environment come before --password, which comes before the settings file.
TEST(CatalogueTool, PasswordComesFromStdinTheEnvironmentTheOptionOrTheSettingsBesideTheDatabase)
{
    test::TempDir dir;
    const fs::path out = dir / "demo";
    ASSERT_EQ(runTool({"generate", "--books", "5", "--password-stdin", "--out", out.string()}, "stdin#1\n").exitCode, 0);
    EXPECT_EQ(Settings::load(out).password, "stdin#1");
    const std::string catalogue = (out / kCatalogueFileName).string();
    const std::vector<std::string> dump = {"dump", catalogue, "图书馆表"};
    const auto withFlag = [&](std::vector<std::string> args, const std::string &flag) {
        args.insert(args.begin() + 1, flag);
        return args;
    };
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::optional<std::string> variable;
        int exitCode;
    } cases[] = {
        {dump, "", std::nullopt, 0},                                            // beside the database
        {dump, "", std::string("wrong"), 1},                                    // the environment first
        {withFlag(dump, "--password-stdin"), "stdin#1\n", std::string("wrong"), 0}, // standard input before it
        {withFlag(dump, "--password-stdin"), "wrong\n", std::nullopt, 1},
        {{"dump", "--password", "wrong", catalogue, "图书馆表"}, "", std::string("stdin#1"), 0},
    };
    for (const auto &c : cases) {
        const ToolRun run = runTool(c.args, c.input, c.variable);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode) {
            EXPECT_NE(run.err.find("Not a valid password."), std::string::npos) << run.err;
        }
    }
}

TEST(CatalogueTool, ClearReleasesEverySelectedBookAndPrintsEachCollection)
{
    test::TempDir dir;
    const fs::path out = dir / "demo";
    ASSERT_EQ(runTool({"generate", "--books", "200", "--out", out.string()}).exitCode, 0);
    const std::string catalogue = (out / kCatalogueFileName).string();
    {
        db::Connection c(catalogueDatabase(catalogue, Settings::load(out).password));
        c.executeScript("update 文学图书馆 set 选中标志 = '1' where rowid <= 3;"
                        "update 工业技术图书馆 set 选中标志 = '1' where rowid <= 2;"
                        "update 经济图书馆 set 选中标志 = '1' where rowid <= 1;"
                        "update 图书馆表 set 选择标志 = '1' where 编号 in (9, 10)");
    }
    const ToolRun run = runTool({"clear", catalogue});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 经济图书馆 is not flagged, but its selected book is released too.
    EXPECT_EQ(run.out, "工业技术图书馆\t2\n经济图书馆\t1\n文学图书馆\t3\n");
    const ToolRun dump = runTool({"dump", catalogue, "经济图书馆"});
    EXPECT_EQ(dump.out.find("\t1\t经济图书馆\n"), std::string::npos);
}
