#include "results/own_files.h"

#include "db/database.h"
#include "core/gbk.h"
#include "results/export_history.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::results;

TEST(OwnFiles, AreRefusedUnderAnyName)
{
    test::TempDir dir;
    const Logs logs(dir / "logs");
    test::makeTemplate(dir / "class.mdb");
    test::writeBytes(dir / "help.html", "<html></html>");
    test::writeBytes(dir / "tavrin.ini", "[Tavrin]\n");
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_hard_link(dir / "class.mdb", dir / "sub" / "linked.mdb");
    std::filesystem::create_symlink(dir / "help.html", dir / "help.txt");
    std::filesystem::create_symlink(dir / "tavrin.ini", dir / "settings.xls");
    test::makeTemplate(dir / "elsewhere.mdb");
    db::Connection open(db::sqliteFile(dir / "elsewhere.mdb"));
    open.open();

    const std::vector<std::filesystem::path> own = ownFiles(dir.path(), logs, dir / kResultTemplateFileName);
    const struct {
        std::filesystem::path target;
        bool refused;
    } cases[] = {
        {dir / "class.mdb", true},
        {dir / "sub" / ".." / "class.mdb", true},
        {dir / "sub" / "linked.mdb", true},   // a hard link: the same file
        {dir / "help.txt", true},             // a symbolic link to help.html
        {dir / "settings.xls", true},         // ... and to the settings
        {dir / "years.ini", true},            // not made yet, still the program's
        {dir / "sr.mdb", true},
        {dir / "历史纪录.dat", true},
        {dir / "logs" / "LogFile.log", true},
        {dir / "elsewhere.mdb", true},        // a database this process has open
        {dir / "导出结果.txt", false},
        {dir / "sub" / "class.mdb", false},
    };
    for (const auto &c : cases) {
        const auto refusal = ownFileRefusal(c.target, own);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.target;
        if (refusal) {
            EXPECT_NE(refusal->find(c.target.string()), std::string::npos) << *refusal;
        }
    }
    open.close();
    EXPECT_FALSE(ownFileRefusal(dir / "elsewhere.mdb", own)) << "closed again";
}

TEST(ExportHistory, LineBreaksInTheNameStayOnOneLine)
{
    std::tm t{};
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 0;
    t.tm_min = 5;
    EXPECT_EQ(historyLine("/d/导出结果.txt", t), "3月7日0时5分:  /d/导出结果.txt\r\n");
    EXPECT_EQ(historyLine("/d/a\r\nb\nc\r.txt", t), "3月7日0时5分:  /d/a  b c .txt\r\n");
}

// The catalogue's journals and text index belong to it; a file that a
// writing command exists to make may be written by its own name only, never
// when it leads to another file of the program.
TEST(OwnFiles, TheFileAWriterExistsToMakeIsAllowedByItsOwnNameOnly)
{
    test::TempDir dir;
    test::makeTemplate(dir / "class.mdb");
    test::writeBytes(dir / "testlevel.bin", "tree");
    std::filesystem::create_directories(dir / "other");
    std::filesystem::create_symlink(dir / "class.mdb", dir / "other" / "testlevel.bin");
    std::vector<std::filesystem::path> own = ownFiles(dir.path(), Logs(dir / "logs"), dir / kResultTemplateFileName);
    const auto more = ownFiles(dir / "other", Logs(dir / "logs"), dir / "other" / kResultTemplateFileName);
    own.insert(own.end(), more.begin(), more.end());

    const struct {
        std::filesystem::path target;
        std::filesystem::path product;
        bool refused;
    } cases[] = {
        {dir / "class.mdb-wal", {}, true},
        {dir / "class.mdb.search", {}, true},
        {dir / "tavrin-catalogue", {}, true},
        {dir / "testlevel.bin", {}, true},
        {dir / "testlevel.bin", dir / "testlevel.bin", false},
        {dir / "sub" / ".." / "testlevel.bin", dir / "testlevel.bin", false},
        {dir / "class.mdb", dir / "testlevel.bin", true},
        {dir / "other" / "testlevel.bin", dir / "other" / "testlevel.bin", true}, // leads to the catalogue
    };
    for (const auto &c : cases)
        EXPECT_EQ(ownFileRefusal(c.target, own, c.product).has_value(), c.refused) << c.target << " " << c.product;
}
