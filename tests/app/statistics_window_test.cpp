// The statistics window offscreen: its rows and total row, copying, saving.

#include "app/statistics_window.h"

#include "core/gbk.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/scripted_ui_port.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr const char *kLiterature = "文学图书馆";

// Each test fills one small literature catalogue and builds a statistics window on it; the suite
// runs once per engine parameter.
class StatisticsWindowTest : public EngineTest {
protected:
    TestCatalogue cat;
    std::optional<EngineCatalogue> onEngine;
    ScriptedUiPort ui;
    std::unique_ptr<StatisticsWindow> window;

    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        cat.addCategory(kLiterature, "I1", "文学", "1", "");
        cat.addCategory(kLiterature, "I11", "中国文学", "2", "I1");
        cat.addCategory(kLiterature, "I12", "外国文学", "2", "I1");
        // These 10 books land in three rows: I111 and I112 count under 中国文学 (I11), I12 under 外国文学,
        // and I19, under neither, in 其他.
        cat.addBooks(kLiterature, "I111", 3, 1989);
        cat.addBooks(kLiterature, "I112", 2, 2004);
        cat.addBooks(kLiterature, "I12", 4, 2005);
        cat.addBooks(kLiterature, "I19", 1, 1995); // claimed by no sub-category
        window = std::make_unique<StatisticsWindow>(ui, Logs(cat.directory()));
        onEngine.emplace(cat, GetParam());
        window->setConnectionSettings(onEngine->settings());
    }

    void showCollection()
    {
        // Shows category I1 under the title 文学; the rows are read only after waitForCount returns.
        window->showFor(CategoryScope{kLiterature, "I1", "1", 2}, QStringLiteral("文学"));
        window->waitForCount();
    }

    // Reads every column of one top-level row as text; the row must exist, since the item is used
    // without a check.
    QStringList rowTexts(int row) const
    {
        QStringList out;
        const QTreeWidgetItem *item = window->ListView->topLevelItem(row);
        for (int c = 0; c < window->ListView->columnCount(); ++c)
            out << item->text(c);
        return out;
    }
};

TEST_P(StatisticsWindowTest, ShowsOneRowPerSubCategoryOtherAndTheTotal)
{
    showCollection();
    ASSERT_TRUE(window->isVisible());
    QStringList headers;
    for (int c = 0; c < window->ListView->columnCount(); ++c)
        headers << window->ListView->headerItem()->text(c);
    // Twelve columns: the name, the class number, nine year bands from before 1990 to 2005 and
    // after, then the total.
    EXPECT_EQ(headers, (QStringList{"名称", "分类号", "1990年前", "1990-1994", "1995-1999", "2000", "2001", "2002",
                                    "2003", "2004", "2005年后", "总计"}));
    ASSERT_EQ(window->ListView->topLevelItemCount(), 4);
    // The 3 books of 1989 go to 1990年前 and the 2 of 2004 to the 2004 column, 5 in all.
    EXPECT_EQ(rowTexts(0), (QStringList{"中国文学", "I11", "3", "0", "0", "0", "0", "0", "0", "2", "0", "5"}));
    EXPECT_EQ(rowTexts(1), (QStringList{"外国文学", "I12", "0", "0", "0", "0", "0", "0", "0", "0", "4", "4"}));
    // The single 1995 book under I19 falls in 1995-1999 and carries the parent's number I1.
    EXPECT_EQ(rowTexts(2), (QStringList{"其他", "I1", "0", "0", "1", "0", "0", "0", "0", "0", "0", "1"}));
    // Each column of the total row sums the rows above it, here 3+1+2+4 = 10; its class-number
    // cell is empty.
    EXPECT_EQ(rowTexts(3), (QStringList{"合计", "", "3", "0", "1", "0", "0", "0", "0", "2", "4", "10"}));
    EXPECT_TRUE(window->ListView->topLevelItem(3)->font(0).bold());
    // Counts the three category rows, not the total row.
    EXPECT_EQ(window->StatusLabel->text(), "共统计 3 个分类、10 本图书");
    EXPECT_TRUE(window->SaveButton->isEnabled());
    EXPECT_TRUE(ui.messages.empty());

    // A screenshot is saved only when TAVRIN_SCREENSHOT_DIR is set and not empty.
    if (const QByteArray dir = qgetenv("TAVRIN_SCREENSHOT_DIR"); !dir.isEmpty())
        window->grab().save(QString::fromLocal8Bit(dir) + "/statistics-window.png");
}

TEST_P(StatisticsWindowTest, CopiesTheSelectedRowsOrTheWholeTable)
{
    showCollection();
    window->ListView->topLevelItem(1)->setSelected(true);
    window->ListView->topLevelItem(3)->setSelected(true);
    window->CopyButtonClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "外国文学\tI12\t0\t0\t0\t0\t0\t0\t0\t0\t4\t4\n"
                                                     "合计\t\t3\t0\t1\t0\t0\t0\t0\t2\t4\t10\n");
    // Ctrl+C in the list does the same.
    QGuiApplication::clipboard()->clear();
    window->ListView->setFocus();
    // The list must hold focus for Ctrl+C; the clipboard was cleared first, so the earlier copy
    // cannot satisfy this check.
    QTest::keyClick(window->ListView, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "外国文学\tI12\t0\t0\t0\t0\t0\t0\t0\t0\t4\t4\n"
                                                     "合计\t\t3\t0\t1\t0\t0\t0\t0\t2\t4\t10\n");

    // Copies the header and every row whatever the selection.
    window->CopyAllButtonClick();
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 6); // header, three rows, total, and the end of the last line
    EXPECT_TRUE(lines[0].startsWith("名称\t分类号\t1990年前"));
    EXPECT_EQ(lines[4], "合计\t\t3\t0\t1\t0\t0\t0\t0\t2\t4\t10");
}

TEST_P(StatisticsWindowTest, SavesTheTableAsGbkTabTextWithCrLf)
{
    showCollection();
    const auto target = cat.directory() / "统计";
    // The scripted answer gives a path without an extension, and the file appears as 统计.txt.
    ui.saveAnswers.push_back({QString::fromStdString(target.string()), 1});
    window->SaveButtonClick();
    ASSERT_EQ(ui.saveRequests.size(), 1u);
    // The suggested name is the shown title followed by 分类统计.
    EXPECT_EQ(ui.saveRequests[0].name, "文学分类统计");
    const std::string expected =
        toGbk("名称\t分类号\t1990年前\t1990-1994\t1995-1999\t2000\t2001\t2002\t2003\t2004\t2005年后\t总计\r\n"
              "中国文学\tI11\t3\t0\t0\t0\t0\t0\t0\t2\t0\t5\r\n"
              "外国文学\tI12\t0\t0\t0\t0\t0\t0\t0\t0\t4\t4\r\n"
              "其他\tI1\t0\t0\t1\t0\t0\t0\t0\t0\t0\t1\r\n"
              "合计\t\t3\t0\t1\t0\t0\t0\t0\t2\t4\t10\r\n");
    EXPECT_EQ(readBytes(cat.directory() / "统计.txt"), expected);

    // An existing file is replaced only when the user agrees.
    writeBytes(cat.directory() / "统计.txt", "old");
    ui.saveAnswers.push_back({QString::fromStdString(target.string() + ".txt"), 1});
    // The queued Cancel answers the question about replacing the existing file, so the old bytes
    // stay.
    ui.answers.push_back(UiPort::Answer::Cancel);
    window->SaveButtonClick();
    EXPECT_EQ(readBytes(cat.directory() / "统计.txt"), "old");
    ui.saveAnswers.push_back({QString::fromStdString(target.string()), 1});
    ui.answers.push_back(UiPort::Answer::Ok);
    window->SaveButtonClick();
    EXPECT_EQ(readBytes(cat.directory() / "统计.txt"), expected);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(StatisticsWindowTest, LeafCountsItselfAndANodeWithoutBooksShowsTheMessage)
{
    // A leaf has no sub-categories, so it shows only its own row, with its four books in column
    // 11, the total, and then the total row.
    window->showFor(CategoryScope{kLiterature, "I12", "2", 0}, QStringLiteral("外国文学"));
    window->waitForCount();
    ASSERT_EQ(window->ListView->topLevelItemCount(), 2);
    EXPECT_EQ(window->ListView->topLevelItem(0)->text(11), "4");
    EXPECT_EQ(window->ListView->topLevelItem(1)->text(0), "合计");

    // An empty table and code find no books: no rows, one message, and saving disabled.
    window->showFor(CategoryScope{"", "", "0", 22}, QStringLiteral("全部图书"));
    window->waitForCount();
    EXPECT_EQ(window->ListView->topLevelItemCount(), 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "没有找到相关书目");
    EXPECT_FALSE(window->SaveButton->isEnabled());
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, StatisticsWindowTest, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         engineName);
