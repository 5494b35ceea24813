// Picking books in the main window and exporting them from its toolbar.

#include "app/book_list_view.h"
#include "app/merge_window.h"
#include "core/gbk.h"
#include "tests/app/window_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace tavrin;
using namespace tavrin::test;

using ExportTest = EngineWindowTest;
using ExportFileTest = WindowTest;

TEST_P(ExportTest, TickedBooksReachTheTextResult)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .classNumber = "I12", .year = 1982});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "水浒传", .author = "施耐庵", .classNumber = "I12", .year = 1990});
    ASSERT_TRUE(open());
    choose("I12");
    clickBox(row("KX2"));

    const auto result = cat.directory() / "导出结果";
    ui.saveAnswers.push_back({QString::fromStdString(result.string()), 1});
    form->ToolButton1Click();
    form->waitForExport();
    ASSERT_EQ(ui.saveRequests.size(), 1u);
    EXPECT_EQ(ui.saveRequests[0].name, "导出结果");
    EXPECT_EQ(ui.saveRequests[0].directory.toStdString(), cat.directory().string());
    EXPECT_EQ(readBytes(result.string() + ".txt"),
              toGbk("KX2   |   I12   |   施耐庵   |   1990-01   |   水浒传") + "\r\r\n");
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text.toStdString(), "导出完成，结果保存在" + result.string() + ".txt");
    EXPECT_TRUE(form->ToolButton1->isEnabled());
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_TRUE(std::filesystem::exists(cat.directory() / "历史纪录.dat"));
}

// The export and the merge window use the main window's one save dialog:
// each offers first the file type the other chose last.
TEST_F(ExportFileTest, TheMergeWindowAndTheExportShareTheFileType)
{
    ASSERT_TRUE(open());
    TForm4 merge(ui, cat.directory(), Settings{}, form->logs(), form->resultFilterIndex(), form.get());

    ui.saveAnswers.push_back({QString::fromStdString((cat.directory() / "合并结果").string()), 2});
    merge.Button2->click();
    ui.saveAnswers.push_back({QString::fromStdString((cat.directory() / "导出结果").string()), 3});
    form->ToolButton1Click();
    form->waitForExport();
    ASSERT_EQ(ui.saveRequests.size(), 2u);
    EXPECT_EQ(ui.saveRequests[1].filterIndex, 2);

    ui.saveAnswers.push_back({QString::fromStdString((cat.directory() / "合并结果").string()), 1});
    merge.Button2->click();
    ASSERT_EQ(ui.saveRequests.size(), 3u);
    EXPECT_EQ(ui.saveRequests[2].filterIndex, 3);
    EXPECT_EQ(ui.saveRequests[2].name, "合并结果");
}

// A catalogue edited elsewhere can hold selected books in a collection whose
// 选择标志 is '0'. The counter counts them, so the export writes them and
// the clearing releases them: the three agree on what is selected.
TEST_P(ExportTest, SelectedBooksCountExportAndClearWhateverTheirCollectionsFlag)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "1", .classNumber = "I12", .year = 1982});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "水浒传", .author = "施耐庵", .flag = "1", .classNumber = "I12", .year = 1990});
    cat.addBook({.table = "经济图书馆", .bookNumber = "KX3", .title = "国富论", .author = "斯密", .flag = "1", .classNumber = "F11", .year = 1776});
    cat.connection().executeScript("update 图书馆表 set 选择标志 = '0';"
                                   "update 图书馆表 set 选择标志 = '1' where 图书馆代码 = '经济图书馆'");
    ASSERT_TRUE(open());
    ASSERT_EQ(counter.value(), 3);

    const auto result = cat.directory() / "导出结果";
    ui.saveAnswers.push_back({QString::fromStdString(result.string()), 2});
    form->ToolButton1Click();
    form->waitForExport();
    EXPECT_EQ(readBytes(result.string() + ".xls"), toGbk("KX3\tF11\t斯密\t1776-01\t国富论\r\n"
                                                         "KX1\tI12\t曹雪芹\t1982-01\t红楼梦\r\n"
                                                         "KX2\tI12\t施耐庵\t1990-01\t水浒传\r\n"));

    form->ToolButton3Click();
    form->Button15Click();
    form->presenter().waitForClearing();
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(count("select count(*) from 经济图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(label(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, ExportTest, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres), engineName);
