// tavrin-catalogue import-offer: vendors' offers of several kinds into one
// catalogue directory that the program and the other commands open.

#include "core/settings.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/access_template_data.h"
#include "tools/demo_generator.h"
#include "tools/help_page.h"

#include <gtest/gtest.h>

using namespace tavrin;
using tavrin::test::runTool;
using tavrin::test::ToolRun;
namespace fs = std::filesystem;

namespace {

std::string offer(const std::string &name) { return test::fixture("offers/" + name).string(); }

} // namespace

TEST(ImportOfferTool, MakesOneCatalogueOfOffersOfEveryKindAndSaysWhatBecameOfEachFile)
{
    test::TempDir dir;
    const fs::path out = dir / "新书目";
    const ToolRun run = runTool({"import-offer", out.string(), offer("offer.xlsx"), offer("offer_gb18030.csv"),
                                 offer("offer_utf8.mrc"), offer("offer.xls")},
                                {}, std::string("tool-pass"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // offer.xlsx: 8 items in two sheets, 5 books, a row without ISBN and
    // title, two rows without class number. The other files repeat some.
    const std::string want = "file\tread\timported\trejected\tduplicates\n" + offer("offer.xlsx") +
                             "\t8\t5\t3\t0\n" + offer("offer_gb18030.csv") + "\t3\t1\t2\t1\n" +
                             offer("offer_utf8.mrc") + "\t3\t0\t3\t2\n" + offer("offer.xls") +
                             "\t4\t0\t4\t3\n"
                             "total\t18\t6\t12\t6\n"
                             "categories\t43\n"
                             "rejects\t" + (out / "导入退回记录.txt").string() + "\n"
                             "catalogue\t" + (out / "class.mdb").string() + "\n";
    EXPECT_EQ(run.out, want);

    // The directory is complete: the companions are the generator's.
    EXPECT_EQ(test::readBytes(out / "years.ini"), tools::yearsIniText());
    EXPECT_EQ(test::readBytes(out / "help.html"), std::string(tools::helpPageHtml()));
    EXPECT_EQ(test::readBytes(out / "sr-access.mdb"), std::string(tools::accessResultTemplateBytes()));
    EXPECT_EQ(Settings::load(out).password, "tool-pass");
    // Other commands open it with the password beside it, and the tree
    // command makes the very tree file the import wrote.
    const ToolRun tree = runTool({"tree", (out / "class.mdb").string(), (dir / "again.bin").string()});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_EQ(test::readBytes(dir / "again.bin"), test::readBytes(out / "testlevel.bin"));
    const ToolRun books = runTool({"search", (out / "class.mdb").string(), "三体"});
    ASSERT_EQ(books.exitCode, 0) << books.err;
    EXPECT_TRUE(books.out.starts_with("found\t2\tselected\t0\n")) << books.out;

    // Importing the same offers again gives the same books.
    const fs::path again = dir / "again";
    const ToolRun second = runTool({"import-offer", again.string(), offer("offer.xlsx"), offer("offer_gb18030.csv"),
                                    offer("offer_utf8.mrc"), offer("offer.xls")},
                                   {}, std::string("tool-pass"));
    ASSERT_EQ(second.exitCode, 0) << second.err;
    for (const char *table : {"文学图书馆", "工业技术图书馆", "历史地理图书馆", "征订原始记录"}) {
        const ToolRun a = runTool({"dump", (out / "class.mdb").string(), table});
        const ToolRun b = runTool({"dump", (again / "class.mdb").string(), table});
        EXPECT_EQ(a.exitCode, 0) << a.err;
        EXPECT_EQ(a.out, b.out) << table;
    }
    EXPECT_EQ(test::readBytes(out / "导入退回记录.txt"),
              test::readBytes(again / "导入退回记录.txt"));
}

TEST(ImportOfferTool, TakesAColumnMapAndTheCaptionsOfAnotherCatalogue)
{
    test::TempDir dir;
    test::writeBytes(dir / "list.csv", "图书名称,中图号,码洋\n活着,I247.57,20\n");
    test::TestCatalogue earlier({.password = "earlier-pass"});
    earlier.addCategory("文学图书馆", "I247", "中国小说", "4", "I24");
    const fs::path out = dir / "out";
    const ToolRun run = runTool({"import-offer", "--columns", "书名=图书名称,分类号=中图号,定价=码洋", "--categories",
                                 earlier.path().string(), out.string(), (dir / "list.csv").string()},
                                {}, std::string("earlier-pass"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ToolRun classes = runTool({"dump", (out / "class.mdb").string(), "分类表"});
    ASSERT_EQ(classes.exitCode, 0) << classes.err;
    EXPECT_NE(classes.out.find("I247\t中国小说\t4\tI24\t文学图书馆\n"), std::string::npos) << classes.out;
    EXPECT_NE(classes.out.find("I247.57\tI247.57\t6\tI247.5\t文学图书馆\n"), std::string::npos) << classes.out;
    const ToolRun books = runTool({"dump", (out / "class.mdb").string(), "文学图书馆"});
    EXPECT_NE(books.out.find("\t20.0\t"), std::string::npos) << books.out;
}

TEST(ImportOfferTool, RefusesWhatItCannotDoAndLeavesTheDirectoryAsItWas)
{
    test::TempDir dir;
    fs::create_directories(dir / "taken");
    test::writeBytes(dir / "taken" / "class.mdb", "a catalogue");
    test::writeBytes(dir / "bad.csv", "nothing,that,is,a,header\n1,2,3,4,5\n");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"import-offer", (dir / "taken").string(), offer("offer.xlsx")}, "已有 class.mdb"},
        {{"import-offer", (dir / "new").string()}, "usage:"},
        {{"import-offer", (dir / "new").string(), (dir / "bad.csv").string()}, "bad.csv"},
        {{"import-offer", (dir / "new").string(), (dir / "missing.mrc").string()}, "missing.mrc"},
        {{"import-offer", "--columns", "书名", (dir / "new").string(), offer("offer.xlsx")}, "--columns"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = runTool(c.args, {}, std::string("p"));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(test::readBytes(dir / "taken" / "class.mdb"), "a catalogue");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "taken"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(dir / "new"));
}
