// tavrin-catalogue select and release: books named by KX号 in one collection
// are selected or released as the windows do it, and the books really
// changed are printed; in a catalogue file or in one on the PostgreSQL
// server, named by its connection string.

#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kEconomy = "经济图书馆";
// A book number that needs quoting wherever it is written.
constexpr const char *kOddNumber = "KX\"5\\";

class SelectToolOnEngine : public EngineTest {};

} // namespace

TEST_P(SelectToolOnEngine, SelectAndReleasePrintTheBooksReallyChanged)
{
    TestCatalogue cat;
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "0", .classNumber = "I12", .year = 1982});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "水浒传", .author = "施耐庵", .flag = "1", .classNumber = "I12", .year = 1975});
    cat.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "西游记", .author = "吴承恩", .flag = "0", .classNumber = "I12", .year = 1980});
    cat.addBook({.table = kLiterature, .bookNumber = kOddNumber, .title = "三国演义", .author = "罗贯中", .flag = "0", .classNumber = "I12", .year = 1973});
    cat.addBook({.table = kEconomy, .bookNumber = "KX1", .title = "国富论", .author = "斯密", .flag = "0", .classNumber = "F11", .year = 1776});
    EngineCatalogue on(cat, GetParam());
    const std::string catalogue =
        GetParam() == db::Engine::Postgres ? on.settings().conninfo : cat.path().string();

    const struct {
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> selected; // books of 文学图书馆 selected afterwards
    } steps[] = {
        // KX2 is selected already and KX9 is no book: only KX1 changes.
        {{"select", catalogue, kLiterature, "KX1", "KX2", "KX9"}, "文学图书馆\tKX1\nchanged 1\n", {"KX1", "KX2"}},
        {{"select", catalogue, kLiterature, "KX1"}, "changed 0\n", {"KX1", "KX2"}},
        {{"select", catalogue, kLiterature, kOddNumber, "KX3", "KX3"},
         "文学图书馆\tKX3\n文学图书馆\t" + std::string(kOddNumber) + "\nchanged 2\n",
         {"KX1", "KX2", "KX3", kOddNumber}},
        {{"release", catalogue, kLiterature, "KX2", "KX1", kOddNumber, "KX9"},
         "文学图书馆\tKX1\n文学图书馆\tKX2\n文学图书馆\t" + std::string(kOddNumber) + "\nchanged 3\n",
         {"KX3"}},
        {{"release", catalogue, kLiterature, "KX1"}, "changed 0\n", {"KX3"}},
    };
    for (const auto &step : steps) {
        const ToolRun run = runTool(step.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, step.out);
        EXPECT_EQ(run.err, "");
        std::vector<std::string> selected;
        for (const char *number : {"KX1", "KX2", "KX3", kOddNumber})
            if (on.flagOf(kLiterature, number) == "1")
                selected.push_back(number);
        EXPECT_EQ(selected, step.selected) << step.out;
        EXPECT_EQ(on.collectionFlag(kLiterature), "1");
    }
    // The same number in another collection is another book.
    EXPECT_EQ(on.flagOf(kEconomy, "KX1"), "0");
    EXPECT_EQ(on.collectionFlag(kEconomy), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, SelectToolOnEngine, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         engineName);

TEST(SelectTool, RefusesWhatItCannotSelect)
{
    TestCatalogue cat;
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "0", .classNumber = "I12", .year = 1982});
    const std::string catalogue = cat.path().string();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } failures[] = {
        {{"select", catalogue, kLiterature}, "usage:"},
        {{"release", catalogue}, "usage:"},
        {{"select", catalogue, "分类表", "KX1"}, "'分类表' is not a collection table"},
        {{"release", catalogue, "图书馆表", "KX1"}, "'图书馆表' is not a collection table"},
        {{"select", "--password", "", fixture("access/catalogue.mdb").string(), "工业技术图书馆", "KX1"}, ""},
    };
    for (const auto &f : failures) {
        const ToolRun run = runTool(f.args);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(cat.flagOf(kLiterature, "KX1"), "0");
    EXPECT_EQ(cat.collectionFlag(kLiterature), "0");
}
