#include "presenter/export_flow.h"

#include "core/gbk.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/scripted_ui_port.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace tavrin;
using namespace tavrin::results;

namespace {

const std::string kSep = "   |   ";
const QString kBusy = QStringLiteral("正在处理中,请稍候... ...");

class FakeHost : public ExportHost {
public:
    explicit FakeHost(std::filesystem::path dir) : dir_(std::move(dir)) {}
    void showBusy(const QString &text) override
    {
        busy = true;
        busyTexts.push_back(text);
    }
    void hideBusy() override { busy = false; }
    void setCommandsEnabled(bool on) override
    {
        enabled = on;
        switches.push_back(on);
    }
    void processEvents() override { ++events; }
    std::filesystem::path programDirectory() const override { return dir_; }

    bool busy = false;
    bool enabled = true;
    std::vector<QString> busyTexts;
    std::vector<bool> switches;
    int events = 0;

private:
    std::filesystem::path dir_;
};

QString q(const std::filesystem::path &p) { return QString::fromStdString(p.string()); }

// The program directory with a catalogue (文学图书馆 flagged, two selected
// books), the result template and the export flow on top.
struct Fixture {
    test::TempDir dir;
    test::TestCatalogue catalogue{{.directory = dir.path()}};
    Logs logs{dir.path()};
    FakeHost host{dir.path()};
    test::ScriptedUiPort ui;
    ExportFlow flow{catalogue.connection(), host, ui, logs};

    Fixture()
    {
        catalogue.setFlag(9, true);
        catalogue.addBook({.table = "文学图书馆", .bookNumber = "KX1", .title = "呐喊", .author = "鲁迅", .flag = "1", .classNumber = "I24", .published = "1923"});
        catalogue.addBook({.table = "文学图书馆", .bookNumber = "KX2", .title = "骆驼祥子", .author = "老舍", .flag = "1", .classNumber = "I25", .published = "1936"});
        test::makeTemplate(dir / "sr.mdb");
    }
    std::filesystem::path history() const { return dir / "历史纪录.dat"; }
    void answerSave(const std::filesystem::path &path, int filterIndex) { ui.saveAnswers.push_back({q(path), filterIndex}); }
    void expectIdle() const
    {
        EXPECT_TRUE(host.enabled);
        EXPECT_FALSE(host.busy);
        ASSERT_FALSE(host.switches.empty());
        EXPECT_FALSE(host.switches.front()) << "commands are disabled while the export runs";
    }
};

std::string historyLine(const std::tm &t, const std::filesystem::path &path)
{
    return toGbk(std::to_string(t.tm_mon + 1) + "月" + std::to_string(t.tm_mday) + "日" + std::to_string(t.tm_hour) +
                 "时" + std::to_string(t.tm_min) + "分:  " + path.string() + "\r\n");
}

std::tm localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

} // namespace

TEST(ExportFlow, WritesTheResultNotesTheHistoryAndReports)
{
    Fixture f;
    // Conversion characters in the name are text, never a format.
    f.answerSave(f.dir / "结果%s%d%n", 1);
    const std::tm before = localNow();
    f.flow.exportSelected();
    f.flow.waitForExport();
    const std::tm after = localNow();
    const auto result = f.dir / "结果%s%d%n.txt";

    ASSERT_EQ(f.ui.saveRequests.size(), 1u);
    EXPECT_EQ(f.ui.saveRequests[0].directory, q(f.dir.path()));
    EXPECT_EQ(f.ui.saveRequests[0].name, "导出结果");
    EXPECT_EQ(f.ui.saveRequests[0].filters, (QStringList{"*.txt", "*.xls", "*.mdb", "*.xlsx"}));
    EXPECT_EQ(f.ui.saveRequests[0].filterIndex, 1);

    EXPECT_EQ(test::readBytes(result), toGbk("KX1" + kSep + "I24" + kSep + "鲁迅" + kSep + "1923" + kSep + "呐喊\r\r\n" +
                                             "KX2" + kSep + "I25" + kSep + "老舍" + kSep + "1936" + kSep + "骆驼祥子\r\r\n"));
    const std::string line = test::readBytes(f.history());
    EXPECT_TRUE(line == historyLine(before, result) || line == historyLine(after, result)) << fromGbk(line);

    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, "导出完成，结果保存在" + q(result));
    EXPECT_EQ(f.ui.messages[0].caption, "提示");
    EXPECT_EQ(f.flow.resultPath(), result);

    // The busy notice: first the general text, then one per collection, in export order.
    ASSERT_EQ(f.host.busyTexts.size(), 23u);
    EXPECT_EQ(f.host.busyTexts[0], kBusy);
    EXPECT_EQ(f.host.busyTexts[1], "正在处理,请稍候... ...");          // 经典理论图书馆, not flagged
    EXPECT_EQ(f.host.busyTexts[15], "正在处理文学图书馆,请稍候... ..."); // step 15 of the order
    EXPECT_EQ(f.host.events, 0); // the books are written on a worker: no nested event loop
    f.expectIdle();
}

TEST(ExportFlow, NoSelectedBookGivesAnEmptyResultAndStillReports)
{
    Fixture f;
    f.catalogue.setFlag(9, false);
    f.catalogue.connection().executeScript("update 文学图书馆 set 选中标志 = '0'");
    f.answerSave(f.dir / "空", 2);
    f.flow.exportSelected();
    f.flow.waitForExport();
    EXPECT_EQ(test::readBytes(f.dir / "空.xls"), "");
    EXPECT_TRUE(std::filesystem::exists(f.history()));
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_TRUE(f.ui.messages[0].text.startsWith("导出完成"));
}

TEST(ExportFlow, ExtensionIsNotDoubledAndTheFileTypeIsRemembered)
{
    Fixture f;
    f.answerSave(f.dir / "一.MDB", 3);
    f.flow.exportSelected();
    f.flow.waitForExport();
    EXPECT_TRUE(std::filesystem::exists(f.dir / "一.MDB"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "一.MDB.mdb"));

    f.answerSave(f.dir / "二.txt", 1);
    f.flow.exportSelected();
    f.flow.waitForExport();
    EXPECT_TRUE(std::filesystem::exists(f.dir / "二.txt"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "二.txt.txt"));

    ASSERT_EQ(f.ui.saveRequests.size(), 2u);
    EXPECT_EQ(f.ui.saveRequests[0].filterIndex, 1);
    EXPECT_EQ(f.ui.saveRequests[1].filterIndex, 3);
    EXPECT_EQ(f.flow.filterIndex(), 1);
    ASSERT_EQ(f.ui.messages.size(), 2u);
    EXPECT_EQ(f.ui.messages[1].text, "导出完成，结果保存在" + q(f.dir / "二.txt"));
}

TEST(ExportFlow, ExistingFileIsReplacedOnlyAfterOk)
{
    // Cancel leads back to the dialog with the name in the program directory;
    // OK deletes the old file before the new one is written.
    {
        Fixture f;
        test::writeBytes(f.dir / "导出结果.txt", "OLD CONTENT THAT IS LONGER THAN THE NEW RESULT ...............");
        f.answerSave(f.dir / "导出结果", 1);
        f.answerSave(f.dir / "导出结果", 1);
        f.ui.answers = {UiPort::Answer::Cancel, UiPort::Answer::Ok};
        f.flow.exportSelected();
        f.flow.waitForExport();
        ASSERT_EQ(f.ui.saveRequests.size(), 2u);
        EXPECT_EQ(f.ui.saveRequests[1].directory, q(f.dir.path()));
        EXPECT_EQ(f.ui.saveRequests[1].name, "导出结果");
        ASSERT_EQ(f.ui.questions.size(), 2u);
        EXPECT_EQ(f.ui.questions[0].text, "文件已存在,是否覆盖已存在文件？");
        EXPECT_EQ(f.ui.questions[0].caption, "提示");
        EXPECT_EQ(fromGbk(test::readBytes(f.dir / "导出结果.txt")).find("OLD"), std::string::npos);
        EXPECT_TRUE(fromGbk(test::readBytes(f.dir / "导出结果.txt")).starts_with("KX1"));
    }
    // Cancel, then a cancelled dialog: the old file stays, nothing is noted.
    {
        Fixture f;
        test::writeBytes(f.dir / "导出结果.txt", "OLD");
        f.answerSave(f.dir / "导出结果", 1);
        f.answerSave({}, 1);
        f.ui.answers = {UiPort::Answer::Cancel};
        f.flow.exportSelected();
        f.flow.waitForExport();
        EXPECT_EQ(test::readBytes(f.dir / "导出结果.txt"), "OLD");
        EXPECT_FALSE(std::filesystem::exists(f.history()));
        EXPECT_TRUE(f.ui.messages.empty());
        f.expectIdle();
    }
}

TEST(ExportFlow, FailuresAreReportedAndNeverAsSuccess)
{
    enum class Break { Flags, Table, Template, TextFile };
    const struct {
        const char *name;
        Break what;
        int filterIndex;
        const char *caption;
        const char *mentions;
        bool historyLine;
    } cases[] = {
        {"collections list unreadable", Break::Flags, 1, "提示", "图书馆表", false},
        {"collection table unreadable", Break::Table, 1, "提示", "文学图书馆", true},
        {"result template missing", Break::Template, 3, "Tips", "sr.mdb", false},
        {"text result cannot be created", Break::TextFile, 1, "提示", "nowhere", false},
    };
    for (const auto &c : cases) {
        Fixture f;
        std::filesystem::path chosen = f.dir / "r";
        switch (c.what) {
        case Break::Flags:
            f.catalogue.connection().executeScript("DROP TABLE 图书馆表");
            break;
        case Break::Table:
            f.catalogue.connection().executeScript("DROP TABLE 文学图书馆");
            break;
        case Break::Template:
            std::filesystem::remove(f.dir / "sr.mdb");
            break;
        case Break::TextFile:
            chosen = f.dir / "nowhere" / "r";
            break;
        }
        if (c.what != Break::Flags)
            f.answerSave(chosen, c.filterIndex);
        f.flow.exportSelected();
        f.flow.waitForExport();

        EXPECT_EQ(f.ui.saveRequests.size(), c.what == Break::Flags ? 0u : 1u) << c.name;
        ASSERT_EQ(f.ui.messages.size(), 1u) << c.name;
        EXPECT_EQ(f.ui.messages[0].caption, c.caption) << c.name;
        EXPECT_FALSE(f.ui.messages[0].text.contains("导出完成")) << c.name;
        EXPECT_TRUE(f.ui.messages[0].text.contains(c.mentions)) << c.name << ": " << f.ui.messages[0].text.toStdString();
        EXPECT_EQ(std::filesystem::exists(f.history()), c.historyLine) << c.name;
        f.expectIdle();
        if (c.what == Break::Table) {
            EXPECT_EQ(test::readBytes(f.logs.operationLogPath()),
                      toGbk("Open Database failer: no such table: 文学图书馆\r\n"));
            EXPECT_FALSE(std::filesystem::exists(f.dir / "r.txt")) << "no half result";
        }
    }
}

TEST(ExportFlow, SavedListIsAppendedToTheChosenFile)
{
    Fixture f;
    f.catalogue.connection().executeScript("CREATE TABLE 数据保存表 (KX号 TEXT, 书名 TEXT, 作者 TEXT);"
                                           "INSERT INTO 数据保存表 VALUES ('S1', '围城', 'x'), ('S2', '家', 'y')");
    // An export first leaves its settings in the dialog.
    f.answerSave(f.dir / "导出结果", 2);
    f.flow.exportSelected();
    f.flow.waitForExport();
    test::writeBytes(f.dir / "list", "old\r\n");
    f.answerSave(f.dir / "list", 2);
    const auto label = f.flow.exportSavedList();

    ASSERT_TRUE(label);
    EXPECT_EQ(*label, "已经选择图书共 2 本   ");
    ASSERT_EQ(f.ui.saveRequests.size(), 2u);
    EXPECT_EQ(f.ui.saveRequests[1].directory, q(f.dir.path()));
    EXPECT_EQ(f.ui.saveRequests[1].name, q(f.dir / "导出结果"));
    EXPECT_EQ(f.ui.saveRequests[1].filterIndex, 2);
    EXPECT_EQ(test::readBytes(f.dir / "list"), "old\r\n" + toGbk("S1" + kSep + "围城\r\r\nS2" + kSep + "家\r\r\n"));
    EXPECT_EQ(f.flow.resultPath(), f.dir / "list") << "no extension is added";
    EXPECT_EQ(f.ui.questions.size(), 0u);
    EXPECT_TRUE(f.host.enabled);
}

TEST(ExportFlow, SavedListWritesNothingWhenCancelledOrWithoutItsTable)
{
    Fixture f;
    f.answerSave(f.dir / "导出结果", 1);
    f.flow.exportSelected();
    f.flow.waitForExport();
    const std::string exported = test::readBytes(f.dir / "导出结果.txt");

    f.catalogue.connection().executeScript("CREATE TABLE 数据保存表 (KX号 TEXT, 书名 TEXT)");
    f.catalogue.connection().executeScript("INSERT INTO 数据保存表 VALUES ('S1', '围城')");
    f.answerSave({}, 1);
    EXPECT_FALSE(f.flow.exportSavedList());
    EXPECT_EQ(test::readBytes(f.dir / "导出结果.txt"), exported) << "a cancelled dialog ends it";
    EXPECT_TRUE(f.host.enabled);

    f.catalogue.connection().executeScript("DROP TABLE 数据保存表");
    f.answerSave(f.dir / "list.txt", 1);
    EXPECT_FALSE(f.flow.exportSavedList());
    EXPECT_FALSE(std::filesystem::exists(f.dir / "list.txt"));
    EXPECT_TRUE(f.host.enabled);
    EXPECT_EQ(f.ui.messages.size(), 1u) << "only the export's own message";
}

// Naming the result after a file the program itself uses (the live
// catalogue, the template, another name of either) is refused before
// anything is touched, even by a user who would answer OK to replacing it;
// the dialog opens again.
TEST(ExportFlow, NeverReplacesTheProgramsOwnFiles)
{
    const struct {
        const char *name;
        int filterIndex;
    } cases[] = {{"class", 3}, {"sr", 3}, {"link", 3}};
    for (const auto &c : cases) {
        Fixture f;
        std::filesystem::create_hard_link(f.dir / "class.mdb", f.dir / "link.mdb");
        const std::string templateBytes = test::readBytes(f.dir / "sr.mdb");
        f.answerSave(f.dir / c.name, c.filterIndex);
        f.answerSave({}, 1);
        f.ui.answers = {UiPort::Answer::Ok};
        f.flow.exportSelected();
        f.flow.waitForExport();

        EXPECT_EQ(f.ui.saveRequests.size(), 2u) << c.name << ": the dialog opens again";
        EXPECT_TRUE(f.ui.questions.empty()) << c.name;
        ASSERT_EQ(f.ui.messages.size(), 1u) << c.name;
        EXPECT_TRUE(f.ui.messages[0].text.contains("不能把结果写入")) << f.ui.messages[0].text.toStdString();
        EXPECT_FALSE(f.ui.messages[0].text.contains("导出完成"));
        EXPECT_FALSE(std::filesystem::exists(f.history())) << c.name;
        // The catalogue is whole and still in use.
        db::Query q(f.catalogue.connection());
        q.setSql("select count(*) as n from 文学图书馆");
        q.open();
        EXPECT_EQ(q.integer("n"), 2) << c.name;
        f.catalogue.addBook({.table = "文学图书馆", .bookNumber = "KX3", .title = "家", .author = "巴金", .flag = "1", .classNumber = "I26", .published = "1931"});
        EXPECT_EQ(test::readBytes(f.dir / "sr.mdb"), templateBytes) << c.name;
        f.expectIdle();
    }
}

TEST(ExportFlow, LineBreaksInTheResultNameKeepTheHistoryOneLine)
{
    Fixture f;
    f.answerSave(f.dir / "一\r\n二\n三", 1);
    f.flow.exportSelected();
    f.flow.waitForExport();
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_TRUE(f.ui.messages[0].text.startsWith("导出完成"));
    const std::string history = fromGbk(test::readBytes(f.history()));
    EXPECT_TRUE(history.ends_with("分:  " + (f.dir / "一  二 三.txt").string() + "\r\n")) << history;
    EXPECT_EQ(history.find_first_of("\r\n"), history.size() - 2) << "one line";
}
