// The merge window offscreen: its controls, its choices and messages, a
// merge from start to end, and what it allows while a merge runs.

#include "app/merge_window.h"

#include "db/database.h"
#include "core/gbk.h"
#include "tests/merge/merge_fixtures.h"
#include "tests/support/scripted_ui_port.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace tavrin;
using namespace tavrin::test;

namespace {

QString q(const std::filesystem::path &p) { return QString::fromStdString(p.string()); }

class MergeWindowTest : public ::testing::Test {
protected:
    TempDir dir; // the program directory
    ScriptedUiPort ui;
    int filterIndex = 1;
    std::unique_ptr<TForm4> form;

    void SetUp() override
    {
        makeResultTemplate(dir / "sr.mdb");
        form = std::make_unique<TForm4>(ui, dir.path(), Settings{}, Logs(dir / "logs"), filterIndex);
        form->show();
    }

    void chooseInputs(const std::vector<std::filesystem::path> &files)
    {
        QStringList answer;
        for (const auto &f : files)
            answer << q(f);
        ui.openAnswers.push_back(answer);
        form->Button1->click();
    }
    void chooseOutput(const std::filesystem::path &name, int type)
    {
        ui.saveAnswers.push_back({q(name), type});
        form->Button2->click();
    }
    // Waits for the merge thread, then lets its reports reach the window.
    void settle()
    {
        form->waitForMergeThread();
        QCoreApplication::processEvents();
    }
    std::vector<QString> messageTexts() const
    {
        std::vector<QString> out;
        for (const auto &m : ui.messages)
            out.push_back(m.text);
        return out;
    }
};

} // namespace

TEST_F(MergeWindowTest, HasTheControlsOfItsLayout)
{
    EXPECT_EQ(form->objectName(), "Form4");
    EXPECT_EQ(form->windowTitle(), "文件合并");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
    const struct {
        const char *name;
        QString text;
    } controls[] = {{"StaticText1", "选择需合并文件："}, {"StaticText2", "选择合并后文件位置："}, {"Button1", "..."},
                    {"Button2", "..."}, {"Button3", "合并"}, {"Button4", "退出"}};
    for (const auto &c : controls) {
        auto *widget = form->findChild<QWidget *>(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        if (auto *label = qobject_cast<QLabel *>(widget))
            EXPECT_EQ(label->text(), c.text) << c.name;
        else
            EXPECT_EQ(qobject_cast<QPushButton *>(widget)->text(), c.text) << c.name;
    }
    for (const char *name : {"Edit1", "Edit2", "StaticText3", "StaticText4", "ProgressBar1"})
        EXPECT_NE(form->findChild<QWidget *>(name), nullptr) << name;
    EXPECT_TRUE(form->Edit1->isReadOnly());
    EXPECT_TRUE(form->Edit2->isReadOnly());
}

TEST_F(MergeWindowTest, ChoicesShowInTheBoxesAndGateTheStart)
{
    form->Button3->click();
    chooseInputs({dir / "a.txt", dir / "b.xls"});
    EXPECT_EQ(form->Edit1->text(), q(dir.path()) + "/a.txt;b.xls;");
    form->Button3->click();

    // The output: the main window's dialog in the program directory, named
    // "合并结果", offering first the type the export chose last.
    filterIndex = 2;
    chooseOutput(dir / "合并结果", 3);
    ASSERT_EQ(ui.saveRequests.size(), 1u);
    EXPECT_EQ(ui.saveRequests[0].directory, q(dir.path()));
    EXPECT_EQ(ui.saveRequests[0].name, "合并结果");
    EXPECT_EQ(ui.saveRequests[0].filters, (QStringList{"*.txt", "*.xls", "*.mdb", "*.xlsx"}));
    EXPECT_EQ(ui.saveRequests[0].filterIndex, 2);
    EXPECT_EQ(filterIndex, 3) << "the export's dialog offers the merge's choice next";
    EXPECT_EQ(form->Edit2->text(), q(dir / "合并结果.mdb"));

    // A cancelled input dialog empties the choice.
    ui.openAnswers.push_back({});
    form->Button1->click();
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    form->Button3->click();

    // Reopened, the window asks for the choices again.
    chooseInputs({dir / "a.txt"});
    form->reset();
    form->Button3->click();

    ASSERT_EQ(ui.messages.size(), 4u);
    EXPECT_EQ(messageTexts(), (std::vector<QString>{"没有输入项", "没有选择输出位置", "没有输入项", "没有输入项"}));
    for (const auto &m : ui.messages)
        EXPECT_EQ(m.caption, "提示");
}

TEST_F(MergeWindowTest, OutputThatExistsIsReplacedOnlyAfterOkAndOwnFilesNever)
{
    writeBytes(dir / "old.txt", "OLD");
    db::createDatabaseFile(dir / "class.mdb");
    // An existing file: Cancel opens the dialog again.
    ui.saveAnswers.push_back({q(dir / "old"), 1});
    ui.saveAnswers.push_back({q(dir / "class"), 3}); // the catalogue: refused, the dialog again
    ui.saveAnswers.push_back({q(dir / "old"), 1});
    ui.answers = {UiPort::Answer::Cancel, UiPort::Answer::Ok};
    form->Button2->click();
    EXPECT_EQ(ui.saveRequests.size(), 3u);
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[0].text, "文件已存在,是否覆盖已存在文件？");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.startsWith("不能把结果写入")) << ui.messages[0].text.toStdString();
    EXPECT_EQ(form->Edit2->text(), q(dir / "old.txt"));
    EXPECT_EQ(readBytes(dir / "old.txt"), "OLD");
}

TEST_F(MergeWindowTest, MergesAndSaysSo)
{
    writeBytes(dir / "a.txt", textLines({"KX2" + kSep + "I2" + kSep + "甲" + kSep + "2001" + kSep + "早",
                                        "KX1" + kSep + "I1" + kSep + "乙" + kSep + "2002" + kSep + "书"}));
    writeBytes(dir / "b.xls", tabLines({"KX2\tI9\t丙\t2003\t晚"}));
    chooseInputs({dir / "a.txt", dir / "b.xls"});
    chooseOutput(dir / "合并结果", 1);
    form->Button3->click();
    settle();

    EXPECT_EQ(readBytes(dir / "合并结果.txt"),
              textLines({"KX1" + kSep + "I1" + kSep + "乙" + kSep + "2002" + kSep + "书",
                         "KX2" + kSep + "I9" + kSep + "丙\t2003\t晚"}));
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "合并完成");
    EXPECT_EQ(ui.messages[0].caption, "信息提示");
    EXPECT_EQ(form->StaticText4->text(), "完成");
    EXPECT_EQ(form->StaticText3->text(), "100%");
    EXPECT_EQ(form->ProgressBar1->value(), form->ProgressBar1->maximum());
    EXPECT_TRUE(form->Button3->isEnabled());
}

// A result saved as "结果.TXT" is merged; a file whose name gives no result
// kind is not, and the end message names it.
TEST_F(MergeWindowTest, FilesItCannotReadByTheirNameAreNamedAtTheEnd)
{
    const std::string line = "KX1" + kSep + "I1" + kSep + "甲";
    writeBytes(dir / "结果.TXT", textLines({line}));
    writeBytes(dir / "notes.csv", textLines({"KX2" + kSep + "I2" + kSep + "乙"}));
    chooseInputs({dir / "结果.TXT", dir / "notes.csv"});
    chooseOutput(dir / "合并结果", 1);
    form->Button3->click();
    settle();

    EXPECT_EQ(readBytes(dir / "合并结果.txt"), textLines({line}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "合并完成\n以下文件的扩展名不是 .txt、.xls 或 .mdb，没有合并：\n" + q(dir / "notes.csv"));
    EXPECT_EQ(ui.messages[0].caption, "信息提示");
}

TEST_F(MergeWindowTest, WhileAMergeRunsMergeIsDisabledAndClosingWaits)
{
    HeldInput held(dir / "held.txt");
    chooseInputs({held.path()});
    chooseOutput(dir / "out", 1);
    form->Button3->click();
    held.waitForReader();
    QCoreApplication::processEvents();

    EXPECT_TRUE(form->isMerging());
    EXPECT_FALSE(form->Button3->isEnabled());
    EXPECT_FALSE(form->Button1->isEnabled());
    EXPECT_FALSE(form->Button2->isEnabled());
    EXPECT_EQ(form->StaticText4->text(), "正在读取数据... ...");
    form->Button3Click(); // a click that slips through starts nothing
    form->reset();        // nor does the main window's reset clear the running merge's texts
    EXPECT_EQ(form->StaticText4->text(), "正在读取数据... ...");

    // Closing asks; keeping the merge keeps the window.
    ui.answers = {UiPort::Answer::Cancel};
    form->close();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].text, "合并尚未完成,是否取消合并？");

    held.feed(textLines({"KX1" + kSep + "I1" + kSep + "书"}));
    settle();
    EXPECT_FALSE(form->isMerging());
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(messageTexts(), std::vector<QString>{"合并完成"});
    EXPECT_EQ(readBytes(dir / "out.txt"), textLines({"KX1" + kSep + "I1" + kSep + "书"}));
}

TEST_F(MergeWindowTest, CancelledMergeClosesTheWindowAndWritesNothing)
{
    HeldInput held(dir / "held.txt");
    chooseInputs({held.path()});
    chooseOutput(dir / "out", 2);
    form->Button3->click();
    held.waitForReader();

    ui.answers = {UiPort::Answer::Ok};
    form->Button4->click();
    EXPECT_TRUE(form->isVisible()) << "open until the merge has stopped";
    held.feed(textLines({"KX1" + kSep + "I1" + kSep + "书"}));
    settle();

    EXPECT_FALSE(form->isMerging());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(ui.messages.empty()) << "no 合并完成";
    EXPECT_EQ(form->StaticText4->text(), "已取消");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xls"));
}

TEST_F(MergeWindowTest, FailureIsShownWithTheFileAndTheWindowStays)
{
    writeBytes(dir / "a.txt", textLines({"KX1" + kSep + "I1" + kSep + "书"}));
    chooseInputs({dir / "a.txt", dir / "gone.txt"});
    chooseOutput(dir / "out", 1);
    form->Button3->click();
    settle();

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.startsWith("合并失败：")) << ui.messages[0].text.toStdString();
    EXPECT_TRUE(ui.messages[0].text.contains(q(dir / "gone.txt")));
    EXPECT_EQ(ui.messages[0].caption, "提示");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}
