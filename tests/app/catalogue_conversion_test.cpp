// Start-up on a vendor's real Access catalogue: asked, converted behind the
// progress window, and then the main window works on the converted catalogue.

#include "catalogue/catalogue_database.h"
#include "app/catalogue_conversion.h"

#include "core/settings.h"
#include "tests/app/window_fixture.h"
#include "tools/tree_builder.h"

#include <QLabel>

#include <set>

using namespace tavrin;
using namespace tavrin::test;
namespace fs = std::filesystem;

namespace {

std::set<std::string> filesIn(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A program directory whose class.mdb is the real Access catalogue.
struct AccessProgramDirectory {
    TempDir dir;
    fs::path catalogue = dir / "class.mdb";
    explicit AccessProgramDirectory(const std::string &bytes = readBytes(fixture("access/catalogue.mdb")))
    {
        writeBytes(catalogue, bytes);
        writeBytes(dir / kSettingsFileName, Settings::fileText("Kx-7 pass"));
    }
};

std::string firstUnselectedBook(const fs::path &catalogue)
{
    db::Connection c(catalogueDatabase(catalogue, "Kx-7 pass"));
    db::Query q(c);
    q.setSql("select KX号 from 文学图书馆 where 分类号 = 'I211' and 选中标志 = '0' order by rowid");
    q.open();
    return q.recordCount() > 0 ? q.text("KX号") : std::string();
}

} // namespace

using CatalogueConversionTest = WindowTest;

TEST_F(CatalogueConversionTest, ConvertsOnceThenTheMainWindowTicksIntoTheConvertedCatalogue)
{
    AccessProgramDirectory program;
    ui.answers.push_back(UiPort::Answer::Yes);
    ASSERT_TRUE(prepareCatalogue(ui, program.dir.path(), Settings::load(program.dir.path()).password));
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_TRUE(ui.questions[0].text.contains("一次性转换为本程序自己的书目库格式")) << ui.questions[0].text.toStdString();
    EXPECT_TRUE(ui.questions[0].text.contains("备份"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.startsWith("书目库已转换：24 个表，共 576 行。")) << ui.messages[0].text.toStdString();
    EXPECT_FALSE(ui.exitCode);
    EXPECT_EQ(filesIn(program.dir.path()).size(), 3u); // class.mdb, its backup, tavrin.ini
    EXPECT_EQ(access::detectFormat(program.catalogue), access::Format::NotAccess);

    // A second start finds nothing to convert.
    EXPECT_TRUE(prepareCatalogue(ui, program.dir.path(), Settings::load(program.dir.path()).password));
    EXPECT_EQ(ui.questions.size(), 1u);

    tools::writeCategoryTreeFile(program.catalogue, "Kx-7 pass", program.dir / "testlevel.bin");
    form = std::make_unique<TForm1>(ui, program.dir.path(), Settings{"Kx-7 pass", program.dir / "logs"}, counter);
    ASSERT_TRUE(form->FormCreate());
    form->show();
    choose("I211");
    const std::string book = firstUnselectedBook(program.catalogue);
    ASSERT_FALSE(book.empty());
    ASSERT_TRUE(row(book));
    clickBox(row(book));

    db::Connection reader(catalogueDatabase(program.catalogue, "Kx-7 pass"));
    db::Query q(reader);
    q.setStatement(db::Statement("select 选中标志 from 文学图书馆 where KX号 = ?", {book}));
    q.open();
    EXPECT_EQ(q.text("选中标志"), "1");
    q.setSql("select 选择标志 from 图书馆表 where 图书馆代码 = '文学图书馆'");
    q.open();
    EXPECT_EQ(q.text("选择标志"), "1");
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(CatalogueConversionTest, DecliningEndsTheProgramAndChangesNothing)
{
    AccessProgramDirectory program;
    ui.answers.push_back(UiPort::Answer::No);
    EXPECT_FALSE(prepareCatalogue(ui, program.dir.path(), Settings::load(program.dir.path()).password));
    EXPECT_EQ(ui.exitCode, 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.contains("不转换就无法保存挑选结果，程序将退出")) << ui.messages[0].text.toStdString();
    EXPECT_EQ(readBytes(program.catalogue), readBytes(fixture("access/catalogue.mdb")));
    EXPECT_EQ(filesIn(program.dir.path()), (std::set<std::string>{"class.mdb", kSettingsFileName}));

    // The program's own catalogue is not asked about.
    ScriptedUiPort quiet;
    EXPECT_TRUE(prepareCatalogue(quiet, cat.directory(), Settings::load(cat.directory()).password));
    EXPECT_TRUE(quiet.questions.empty());
}

TEST_F(CatalogueConversionTest, AFailedConversionSaysWhyAndKeepsTheOriginal)
{
    // Half a catalogue: the tables past the middle cannot be read.
    std::string bytes = readBytes(fixture("access/catalogue.mdb"));
    bytes.resize(bytes.size() / 2);
    AccessProgramDirectory program(bytes);
    ui.answers.push_back(UiPort::Answer::Yes);
    EXPECT_FALSE(prepareCatalogue(ui, program.dir.path(), Settings::load(program.dir.path()).password));
    EXPECT_EQ(ui.exitCode, 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.startsWith("书目库转换失败，class.mdb 没有任何改动。")) << ui.messages[0].text.toStdString();
    EXPECT_TRUE(ui.messages[0].text.contains("cannot read the Access file")) << ui.messages[0].text.toStdString();
    EXPECT_EQ(readBytes(program.catalogue), bytes);
    EXPECT_EQ(filesIn(program.dir.path()), (std::set<std::string>{"class.mdb", kSettingsFileName}));
}
