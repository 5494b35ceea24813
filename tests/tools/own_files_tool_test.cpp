// Every command of tavrin-catalogue that writes a file refuses the files the
// program itself uses, as the windows do: those of the tool's own directory
// (a copy of the tool stands in a program directory of its own here) and of
// the directory of a catalogue it was given, under whatever name.
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <map>

using tavrin::test::runToolCopy;
using tavrin::test::ToolRun;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "Own#files1";

class ProgramDirectory {
public:
    tavrin::test::TempDir dir;
    fs::path tool = dir / "tavrin-catalogue";

    ProgramDirectory()
    {
        fs::copy_file(TAVRIN_CATALOGUE_TOOL, tool);
        const ToolRun generated = run({"generate", "--books", "200", "--out", "."});
        EXPECT_EQ(generated.exitCode, 0) << generated.err;
    }

    ToolRun run(const std::vector<std::string> &args) const { return runToolCopy(tool, dir.path(), args, kPassword); }

    // Every file under the directory but the tool, by its relative path:
    // its bytes, or for a link what it names.
    std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> found;
        for (const auto &entry : fs::recursive_directory_iterator(dir.path())) {
            const std::string name = fs::relative(entry.path(), dir.path()).string();
            if (entry.path() == tool)
                continue;
            if (entry.is_symlink())
                found[name] = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                found[name] = tavrin::test::readBytes(entry.path());
        }
        return found;
    }
};

} // namespace

TEST(CatalogueToolOwnFiles, EveryWritingCommandRefusesThemUnderAnyName)
{
    ProgramDirectory program;
    const fs::path &dir = program.dir.path();
    tavrin::test::writeBytes(dir / "a.txt", "KX1   |   I1   |   A title\r\r\n");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "class.mdb", dir / "link.mdb");
    // Another program directory, known only as the directory of a catalogue
    // given on the command line.
    fs::create_directory(dir / "other");
    fs::copy_file(dir / "class.mdb", dir / "other" / "class.mdb");
    fs::copy_file(dir / "sr.mdb", dir / "other" / "sr.mdb");
    fs::copy_file(dir / "tavrin.ini", dir / "other" / "tavrin.ini");
    // A folder for a demo set whose years.ini leads to the real catalogue.
    fs::create_directory(dir / "demo");
    fs::create_symlink(dir / "class.mdb", dir / "demo" / "years.ini");
    const std::map<std::string, std::string> before = program.files();
    ASSERT_TRUE(before.count("class.mdb") && before.count("sr-access.mdb") && before.count("testlevel.bin"));

    const std::string accessCatalogue = tavrin::test::fixture("access/catalogue.mdb").string();
    const std::vector<std::string> cases[] = {
        {"merge", "class.mdb", "a.txt"},
        {"merge", "sub/../class.mdb", "a.txt"},
        {"merge", "link.mdb", "a.txt"},
        {"merge", "sr.mdb", "a.txt"},
        {"merge", "sr-access.mdb", "a.txt"},
        {"export", "class.mdb", "sr-access.mdb"},
        {"export", "class.mdb", "class.mdb"},
        {"export", "other/class.mdb", "other/sr.mdb"},
        {"export", "other/class.mdb", "other/class.mdb"},
        {"tree", "class.mdb", "class.mdb"},
        {"tree", "class.mdb", "tavrin.ini"},
        {"tree", "class.mdb", "sr.mdb"},
        {"tree", "other/class.mdb", "other/class.mdb"},
        {"convert", "sr-access.mdb", "sr-access.mdb"}, // the Access template converted in place
        {"convert", accessCatalogue, "历史纪录.dat"},     // the history, not made yet
        {"generate", "--books", "5", "--out", "demo"},
    };
    for (const auto &args : cases) {
        std::string shown;
        for (const auto &a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const ToolRun run = program.run(args);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find("本程序使用的文件"), std::string::npos) << run.err;
        EXPECT_TRUE(program.files() == before) << "a file of the program was changed or made";
    }

    // What the commands are for still works: merging into one of the inputs,
    // a result named in capitals, the tree file rebuilt beside the program.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"merge", "a.txt", "a.txt"},
                                                 std::vector<std::string>{"merge", "合并结果.TXT", "a.txt"},
                                                 std::vector<std::string>{"tree", "class.mdb", "testlevel.bin"}}) {
        const ToolRun run = program.run(args);
        EXPECT_EQ(run.exitCode, 0) << args[0] << " " << args[1] << ": " << run.err;
    }
    EXPECT_EQ(tavrin::test::readBytes(dir / "合并结果.TXT"), "KX1   |   I1   |   A title\r\r\n");
    EXPECT_EQ(program.files()["testlevel.bin"], before.at("testlevel.bin"));
    EXPECT_EQ(program.files()["class.mdb"], before.at("class.mdb"));
}
