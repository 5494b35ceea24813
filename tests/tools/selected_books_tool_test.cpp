// tavrin-catalogue export and clear take every selected book, also those of
// a collection whose 选择标志 is '0' (a catalogue edited by another
// program): they write and release what the selection counter counts.

#include "core/gbk.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

TEST(SelectedBooksTool, ExportAndClearTakeSelectedBooksWhateverTheirCollectionsFlag)
{
    TestCatalogue cat;
    cat.addBook({.table = "文学图书馆", .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "1", .classNumber = "I12", .year = 1982});
    cat.addBook({.table = "经济图书馆", .bookNumber = "KX3", .title = "国富论", .author = "斯密", .flag = "1", .classNumber = "F11", .year = 1776});
    cat.addBook({.table = "经济图书馆", .bookNumber = "KX4", .title = "资本论", .author = "马克思", .flag = "0", .classNumber = "F12", .year = 1867});
    cat.connection().executeScript("update 图书馆表 set 选择标志 = '0';"
                                   "update 图书馆表 set 选择标志 = '1' where 图书馆代码 = '文学图书馆'");

    TempDir out;
    const ToolRun exported = runTool({"export", cat.path().string(), (out / "结果.xls").string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "2\n");
    EXPECT_EQ(readBytes(out / "结果.xls"), toGbk("KX3\tF11\t斯密\t1776-01\t国富论\r\n"
                                                 "KX1\tI12\t曹雪芹\t1982-01\t红楼梦\r\n"));

    const ToolRun cleared = runTool({"clear", cat.path().string()});
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "经济图书馆\t1\n文学图书馆\t1\n"); // in the clearing order
    EXPECT_EQ(cat.count("select count(*) from 经济图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(cat.collectionFlag("文学图书馆"), "0");
}
