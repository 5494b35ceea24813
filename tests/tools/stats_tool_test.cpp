// tavrin-catalogue stats: the sub-category table of a category, printed.

#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr const char *kHeader =
    "名称\t分类号\t1990年前\t1990-1994\t1995-1999\t2000\t2001\t2002\t2003\t2004\t2005年后\t总计\n";

class StatsToolOnEngine : public EngineTest {};

// The same table from a catalogue file and from the same catalogue on the
// server. Class numbers compare without regard to ASCII case, as the
// catalogue's 分类号 columns do: the book of class "i111" is one of I111's,
// and the category may be named "i111".
TEST_P(StatsToolOnEngine, PrintsTheSubCategoriesOtherAndTotalTabSeparated)
{
    TestCatalogue cat;
    cat.addCategory("文学图书馆", "I1", "文学", "1", "");
    cat.addCategory("文学图书馆", "I11", "中国文学", "2", "I1");
    cat.addCategory("文学图书馆", "I111", "诗歌", "3", "I11");
    cat.addCategory("文学图书馆", "I12", "外国文学", "2", "I1");
    cat.addBooks("文学图书馆", "I111", 2, 1990);
    cat.addBooks("文学图书馆", "i111", 1, 1996);
    cat.addBooks("文学图书馆", "I12", 1, 2003);
    cat.addBooks("文学图书馆", "I13", 1, 2010);
    EngineCatalogue on(cat, GetParam());
    const std::string catalogue = GetParam() == db::Engine::Postgres ? on.settings().conninfo : cat.path().string();

    const struct {
        std::string classNo;
        std::string lines; // after the header
    } cases[] = {
        {"I1", "中国文学\tI11\t0\t2\t1\t0\t0\t0\t0\t0\t0\t3\n"
               "外国文学\tI12\t0\t0\t0\t0\t0\t0\t1\t0\t0\t1\n"
               "其他\tI1\t0\t0\t0\t0\t0\t0\t0\t0\t1\t1\n"
               "合计\t\t0\t2\t1\t0\t0\t0\t1\t0\t1\t5\n"},
        {"I11", "诗歌\tI111\t0\t2\t1\t0\t0\t0\t0\t0\t0\t3\n"
                "其他\tI11\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
                "合计\t\t0\t2\t1\t0\t0\t0\t0\t0\t0\t3\n"},
        {"I111", "诗歌\tI111\t0\t2\t1\t0\t0\t0\t0\t0\t0\t3\n"
                 "合计\t\t0\t2\t1\t0\t0\t0\t0\t0\t0\t3\n"},
        {"i111", "诗歌\tI111\t0\t2\t1\t0\t0\t0\t0\t0\t0\t3\n"
                 "合计\t\t0\t2\t1\t0\t0\t0\t0\t0\t0\t3\n"},
    };
    for (const auto &c : cases) {
        const ToolRun run = runTool({"stats", catalogue, "文学图书馆", c.classNo});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, std::string(kHeader) + c.lines) << c.classNo;
        EXPECT_EQ(run.err, "");
    }

    const struct {
        std::vector<std::string> args;
        std::string message;
    } failures[] = {
        {{"stats", catalogue, "文学图书馆"}, "usage:"},
        {{"stats", catalogue, "分类表", "I1"}, "'分类表' is not a collection table"},
        {{"stats", catalogue, "文学图书馆", "I9"}, "no category I9 in 文学图书馆"},
    };
    for (const auto &f : failures) {
        const ToolRun run = runTool(f.args);
        EXPECT_EQ(run.exitCode, 1) << f.message;
        EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StatsToolOnEngine, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         engineName);

// A real Access catalogue is read as it stands: every book of the collection
// is in the total.
TEST(StatsTool, CountsARealAccessCatalogue)
{
    const ToolRun run = runTool({"stats", "--password", "", fixture("access/catalogue.mdb").string(), "工业技术图书馆", "TP"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto last = run.out.rfind("合计\t");
    ASSERT_NE(last, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.rfind('\t', run.out.size() - 2) + 1), "18\n") << run.out;
    EXPECT_EQ(run.out.rfind(kHeader, 0), 0u);
}

} // namespace
