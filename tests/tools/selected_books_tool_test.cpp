// tavrin-catalogue export, dump and clear on a catalogue file and on the same
// catalogue on the server: export and clear take every selected book, also
// those of a collection whose 选择标志 is '0' (a catalogue edited by another
// program): they write and release what the selection counter counts. Both
// engines give the same bytes.

#include "core/gbk.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

class SelectedBooksToolOnEngine : public EngineTest {};

} // namespace

TEST_P(SelectedBooksToolOnEngine, ExportDumpAndClearTakeSelectedBooksWhateverTheirCollectionsFlag)
{
    TestCatalogue cat;
    cat.addBook({.table = "文学图书馆", .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "1", .classNumber = "I12", .year = 1982});
    cat.addBook({.table = "经济图书馆", .bookNumber = "KX3", .title = "国富论", .author = "斯密", .flag = "1", .classNumber = "F11", .year = 1776});
    cat.addBook({.table = "经济图书馆", .bookNumber = "KX4", .title = "资本\t论", .author = std::nullopt, .flag = "0", .classNumber = "F12", .year = 1867});
    cat.connection().executeScript("update 图书馆表 set 选择标志 = '0';"
                                   "update 图书馆表 set 选择标志 = '1' where 图书馆代码 = '文学图书馆'");
    EngineCatalogue on(cat, GetParam());
    const std::string catalogue = GetParam() == db::Engine::Postgres ? on.settings().conninfo : cat.path().string();

    TempDir out;
    const struct {
        std::string name;
        std::string bytes;
    } exports[] = {
        {"结果.xls", toGbk("KX3\tF11\t斯密\t1776-01\t国富论\r\n"
                           "KX1\tI12\t曹雪芹\t1982-01\t红楼梦\r\n")},
        {"结果.txt", toGbk("KX3   |   F11   |   斯密   |   1776-01   |   国富论\r\r\n"
                           "KX1   |   I12   |   曹雪芹   |   1982-01   |   红楼梦\r\r\n")},
    };
    for (const auto &e : exports) {
        const ToolRun exported = runTool({"export", catalogue, (out / e.name).string()});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_EQ(exported.out, "2\n");
        EXPECT_EQ(readBytes(out / e.name), e.bytes) << e.name;
    }

    // The table's own columns in their order, its rows in row id order, a
    // null empty and a tab escaped.
    const std::string header = "书名\t作者\t出版日期\t出版日期范围\t页数\tKX号\t分类号\t选中标志\t图书馆代码\n";
    const ToolRun dumped = runTool({"dump", catalogue, "经济图书馆"});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_EQ(dumped.out, header + "国富论\t斯密\t1776-01\t1776\t100\tKX3\tF11\t1\t经济图书馆\n"
                                   "资本\\t论\t\t1867-01\t1867\t100\tKX4\tF12\t0\t经济图书馆\n");

    const ToolRun cleared = runTool({"clear", catalogue});
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "经济图书馆\t1\n文学图书馆\t1\n"); // in the clearing order
    EXPECT_EQ(on.count("select count(*) from 经济图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(on.count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(on.collectionFlag("文学图书馆"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, SelectedBooksToolOnEngine, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         engineName);
