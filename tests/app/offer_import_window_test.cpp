// "导入征订目录" in the main window's function menu: the offers and a
// directory are chosen, the catalogue is built behind a progress window on a
// worker, and the user may open it (a new Tavrin on that directory, this one
// ending in order). The book list shows ISBN, 出版社 and 定价 for such a
// catalogue and nothing new for a delivered one. The --data option.

#include "app/book_list_view.h"
#include "app/offer_import_dialog.h"
#include "app/program_options.h"
#include "app/task_record.h"
#include "catalogue/catalogue_database.h"
#include "categories/category_tree_model.h"
#include "core/program_dir.h"
#include "core/settings.h"
#include "offerimport/offer_import.h"
#include "tests/app/window_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidgetItem>

#include <fstream>

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path &path) { return QString::fromStdString(path.string()); }
QString offer(const std::string &name) { return q(fixture("offers/" + name)); }

class OfferImportWindowTest : public WindowTest {
protected:
    TempDir work;
};

} // namespace

TEST_F(OfferImportWindowTest, TheMenuEntryBuildsTheCatalogueBehindAProgressWindowAndOpensIt)
{
    addLiteratureCategories();
    cat.addCategory(kLiterature, "I247", "中国小说", "4", "I24");
    cat.writeYears("[Count]\r\nIntervalCount=1\r\n[Interval1]\r\nIntervalType=4\r\nBYear=2005\r\n");
    writeBytes(cat.directory() / "sr-access.mdb", "this program's Access template");
    ASSERT_TRUE(open());
    // The entry stands in the function menu after the import of holdings.
    const QList<QAction *> actions = form->PopupMenu1->actions();
    const qsizetype at = actions.indexOf(form->N7);
    ASSERT_GT(at, 0);
    EXPECT_EQ(actions[at - 1], form->N5);
    EXPECT_EQ(form->N7->text(), QStringLiteral("导入征订目录"));

    const fs::path out = work / "新书目";
    ui.openAnswers.push_back({offer("offer.xlsx"), offer("offer_utf8.mrc")});
    ui.directoryAnswers.push_back(q(out));
    ui.answers.push_back(UiPort::Answer::Yes);
    QSignalSpy exits(form.get(), &TForm1::exitRequested);
    form->N7->trigger();
    OfferImportDialog *dialog = form->offerImportDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导入征订目录"));
    EXPECT_FALSE(form->N7->isEnabled());
    form->waitForOfferImport();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(form->N7->isEnabled());

    ASSERT_EQ(ui.questions.size(), 1u);
    const QString question = ui.questions[0].text;
    EXPECT_TRUE(question.contains(QStringLiteral("新的书目库建立在 ") + q(out))) << question.toStdString();
    EXPECT_TRUE(question.contains(offer("offer.xlsx") + QStringLiteral("：读取 8 条，导入 5 条，退回 3 条（其中重复 0 条）")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("合计：读取 11 条，导入 5 条，退回 6 条（其中重复 2 条）")))
        << question.toStdString();
    // "Yes": a new Tavrin on the directory, and this one ends as 保存退出 ends it.
    ASSERT_EQ(ui.started.size(), 1u);
    EXPECT_EQ(ui.started[0].program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(ui.started[0].arguments, (QStringList{QStringLiteral("--data"), q(out)}));
    EXPECT_EQ(exits.count(), 1);
    EXPECT_TRUE(ui.messages.empty());
    form.reset();
    EXPECT_TRUE(findTaskRecord(cat.directory()).has_value());

    // The directory holds all the program needs, set up as this one is.
    for (const char *name : {"class.mdb", "testlevel.bin", "sr.mdb", "sr-access.mdb", "tavrin.ini", "years.ini"})
        EXPECT_TRUE(fs::exists(out / name)) << name;
    EXPECT_FALSE(fs::exists(out / "help.html")); // none beside this program either
    EXPECT_EQ(readBytes(out / "years.ini"), readBytes(cat.directory() / "years.ini"));
    EXPECT_EQ(readBytes(out / "sr-access.mdb"), "this program's Access template");
    // Captions come from this catalogue's 分类表.
    db::Connection made(catalogueDatabase(out / "class.mdb", ""));
    db::Query query(made);
    query.setStatement(db::Statement("select 分类名称 from 分类表 where 分类号 = ?", {std::string("I247")}));
    query.open();
    EXPECT_EQ(query.text("分类名称"), "中国小说");
}

TEST_F(OfferImportWindowTest, TheProgressWindowShowsTheFileAndTheRecordsRead)
{
    ASSERT_TRUE(open());
    OfferImportDialog dialog(form.get());
    offerimport::ImportProgress p;
    p.file = 2;
    p.files = 3;
    p.fileName = QStringLiteral("/somewhere/书单.csv");
    p.itemsRead = 12345;
    p.percent = 50;
    dialog.showProgress(p);
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("正在读取 书单.csv（第 2 个，共 3 个文件）"));
    EXPECT_EQ(dialog.ProgressBar1->value(), 50);
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("已读取 12,345 条记录"));
    p.stage = offerimport::ImportProgress::Stage::Indexing;
    dialog.showProgress(p);
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("正在建立索引和分类树..."));
    EXPECT_EQ(dialog.ProgressBar1->maximum(), 0);
    // Cancel: the button goes grey and nothing more is shown.
    QSignalSpy cancelled(&dialog, &OfferImportDialog::cancelRequested);
    dialog.Button1->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(dialog.Button1->isEnabled());
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("正在取消..."));
    dialog.showProgress(p);
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("正在取消..."));
}

TEST_F(OfferImportWindowTest, CancellingStopsTheImportAndLeavesNoCatalogue)
{
    // An offer long enough that the worker is still reading when the
    // button is pressed.
    const fs::path big = work / "big.csv";
    {
        std::ofstream file(big, std::ios::binary);
        file << "ISBN,书名,作者,分类号\n";
        for (int i = 0; i < 200000; ++i)
            file << ",书" << i << ",作者" << i % 97 << ",I247." << i % 50 << '\n';
    }
    ASSERT_TRUE(open());
    const fs::path out = work / "out";
    ui.openAnswers.push_back({q(big)});
    ui.directoryAnswers.push_back(q(out));
    form->N7Click();
    form->offerImportDialog()->Button1->click();
    form->waitForOfferImport();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("已取消导入征订目录，没有建立新的书目库。"));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(ui.started.empty());
}

TEST_F(OfferImportWindowTest, WhatCannotBeDoneIsSaidAndNothingStarts)
{
    ASSERT_TRUE(open());
    QSignalSpy exits(form.get(), &TForm1::exitRequested);
    // The file dialog cancelled; the directory dialog cancelled.
    ui.openAnswers.push_back({});
    form->N7Click();
    ui.openAnswers.push_back({offer("offer.xlsx")});
    ui.directoryAnswers.push_back(QString());
    form->N7Click();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(form->offerImportDialog(), nullptr);

    // A directory with a catalogue: this program's own.
    ui.openAnswers.push_back({offer("offer.xlsx")});
    ui.directoryAnswers.push_back(q(cat.directory()));
    form->N7Click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("所选目录中已有书目库 class.mdb，请另选一个目录。"));
    EXPECT_EQ(form->offerImportDialog(), nullptr);

    // An offer that cannot be read.
    writeBytes(work / "bad.csv", "no,header,here\n");
    ui.openAnswers.push_back({q(work / "bad.csv")});
    ui.directoryAnswers.push_back(q(work / "out"));
    form->N7Click();
    form->waitForOfferImport();
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_TRUE(ui.messages[1].text.startsWith(QStringLiteral("导入征订目录失败，没有建立新的书目库。")));
    EXPECT_TRUE(ui.messages[1].text.contains(QStringLiteral("bad.csv")));
    EXPECT_FALSE(fs::exists(work / "out"));

    // The new program cannot be started: this one goes on.
    ui.startSucceeds = false;
    ui.openAnswers.push_back({offer("offer_gb18030.csv")});
    ui.directoryAnswers.push_back(q(work / "out"));
    ui.answers.push_back(UiPort::Answer::Yes);
    form->N7Click();
    form->waitForOfferImport();
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_TRUE(ui.messages[2].text.startsWith(QStringLiteral("无法启动新的 Tavrin")));
    EXPECT_EQ(ui.started.size(), 1u);
    EXPECT_EQ(exits.count(), 0);
    EXPECT_TRUE(fs::exists(work / "out" / "class.mdb"));
}

TEST_F(OfferImportWindowTest, TheListShowsIsbnPublisherAndPriceOfACatalogueMadeFromAnOffer)
{
    // A delivered catalogue: the list shows its five columns as before.
    addLiteratureCategories();
    addBooksByYear("I111", 3);
    ASSERT_TRUE(open());
    choose("I111");
    EXPECT_FALSE(form->ListView->offerColumnsShown());
    for (int column = 5; column < 8; ++column)
        EXPECT_TRUE(form->ListView->isColumnHidden(column)) << column;
    for (int column = 0; column < 5; ++column)
        EXPECT_FALSE(form->ListView->isColumnHidden(column)) << column;
    EXPECT_EQ(shownBookNumbers().size(), 3u);
    form.reset();

    offerimport::ImportRequest request;
    request.offers = {offer("offer.xlsx")};
    request.outDir = work / "offer";
    request.password = "pw";
    request.companions.settings = Settings::fileText("pw");
    offerimport::importOffers(request);
    form = std::make_unique<TForm1>(ui, work / "offer", Settings{"pw", work / "logs"}, counter);
    ASSERT_TRUE(form->FormCreate());
    form->show();
    EXPECT_TRUE(form->ListView->offerColumnsShown());
    choose("I247.55");
    const auto items = form->ListView->findItems(QStringLiteral("三体"), Qt::MatchExactly, 0);
    ASSERT_EQ(items.size(), 1);
    const QTreeWidgetItem *item = items[0];
    EXPECT_EQ(form->ListView->headerItem()->text(7), QStringLiteral("定价"));
    EXPECT_EQ(item->text(2), QStringLiteral("KX9787536692930"));
    EXPECT_EQ(item->text(5), QStringLiteral("9787536692930"));
    EXPECT_EQ(item->text(6), QStringLiteral("重庆出版社"));
    EXPECT_EQ(item->text(7), QStringLiteral("23.00"));
    EXPECT_EQ(item->textAlignment(7) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    for (int column = 0; column < 8; ++column)
        EXPECT_FALSE(form->ListView->isColumnHidden(column)) << column;
    // Sorting by price keeps the columns with their rows.
    form->ListViewColumnClick(7);
    const std::vector<BookRow> rows = form->ListView->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].price, "38.00");
    EXPECT_EQ(rows[0].isbn, "9787229030933");
    EXPECT_EQ(rows[1].price, "23.00");
}

TEST(ProgramOptions, DataDirectoryFromTheCommandLine)
{
    const struct {
        QStringList arguments;
        std::optional<std::string> data; // nothing: no --data
        bool error;
    } cases[] = {
        {{}, std::nullopt, false},
        {{"--data", "/srv/书目"}, "/srv/书目", false},
        {{"--data=/srv/x"}, "/srv/x", false},
        {{"--data"}, std::nullopt, true},
        {{"--data="}, std::nullopt, true},
        {{"--data", "a", "--data", "b"}, std::nullopt, true},
        {{"class.mdb"}, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto parsed = parseProgramOptions(c.arguments);
        ASSERT_EQ(std::holds_alternative<QString>(parsed), c.error);
        if (c.error)
            continue;
        const auto &options = std::get<ProgramOptions>(parsed);
        ASSERT_EQ(options.dataDirectory.has_value(), c.data.has_value());
        if (c.data) {
            EXPECT_EQ(options.dataDirectory->string(), *c.data);
        }
    }
    TempDir dir;
    QString problem;
    EXPECT_EQ(dataDirectory(ProgramOptions{dir.path()}, &problem), dir.path());
    EXPECT_EQ(dataDirectory(ProgramOptions{dir / "missing"}, &problem), std::nullopt);
    EXPECT_TRUE(problem.contains(QStringLiteral("不存在"))) << problem.toStdString();
    EXPECT_EQ(dataDirectory(ProgramOptions{}, &problem), programDirectory());
}

} // namespace tavrin::test
