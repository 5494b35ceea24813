// tavrin-catalogue stats: the sub-category table of a category, printed.

#include "tests/support/test_catalogue.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr const char *kHeader =
    "名称\t分类号\t1990年前\t1990-1994\t1995-1999\t2000\t2001\t2002\t2003\t2004\t2005年后\t总计\n";

TEST(StatsTool, PrintsTheSubCategoriesOtherAndTotalTabSeparated)
{
    TestCatalogue cat;
    cat.addCategory("文学图书馆", "I1", "文学", "1", "");
    cat.addCategory("文学图书馆", "I11", "中国文学", "2", "I1");
    cat.addCategory("文学图书馆", "I111", "诗歌", "3", "I11");
    cat.addCategory("文学图书馆", "I12", "外国文学", "2", "I1");
    cat.addBooks("文学图书馆", "I111", 2, 1990);
    cat.addBooks("文学图书馆", "I12", 1, 2003);
    cat.addBooks("文学图书馆", "I13", 1, 2010);

    const ToolRun collection = runTool({"stats", cat.path().string(), "文学图书馆", "I1"});
    EXPECT_EQ(collection.exitCode, 0) << collection.err;
    EXPECT_EQ(collection.out, std::string(kHeader) +
                                  "中国文学\tI11\t0\t2\t0\t0\t0\t0\t0\t0\t0\t2\n"
                                  "外国文学\tI12\t0\t0\t0\t0\t0\t0\t1\t0\t0\t1\n"
                                  "其他\tI1\t0\t0\t0\t0\t0\t0\t0\t0\t1\t1\n"
                                  "合计\t\t0\t2\t0\t0\t0\t0\t1\t0\t1\t4\n");

    const ToolRun leaf = runTool({"stats", cat.path().string(), "文学图书馆", "I111"});
    EXPECT_EQ(leaf.exitCode, 0) << leaf.err;
    EXPECT_EQ(leaf.out, std::string(kHeader) + "诗歌\tI111\t0\t2\t0\t0\t0\t0\t0\t0\t0\t2\n"
                                               "合计\t\t0\t2\t0\t0\t0\t0\t0\t0\t0\t2\n");

    const struct {
        std::vector<std::string> args;
        std::string message;
    } failures[] = {
        {{"stats", cat.path().string(), "文学图书馆"}, "usage:"},
        {{"stats", cat.path().string(), "分类表", "I1"}, "'分类表' is not a collection table"},
        {{"stats", cat.path().string(), "文学图书馆", "I9"}, "no category I9 in 文学图书馆"},
    };
    for (const auto &f : failures) {
        const ToolRun run = runTool(f.args);
        EXPECT_EQ(run.exitCode, 1) << f.message;
        EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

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
