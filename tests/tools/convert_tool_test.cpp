// tavrin-catalogue convert: an Access catalogue into the program's own.

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavrin::test;
namespace fs = std::filesystem;

namespace {

std::size_t filesIn(const fs::path &dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ConvertTool, PrintsTheTablesAndRowsAndRefusesToReplaceAFile)
{
    TempDir dir;
    const std::string access = fixture("access/catalogue.mdb").string();
    const std::string out = (dir / "class.mdb").string();
    const ToolRun run = runTool({"convert", "--password-stdin", access, out}, "secret\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("图书馆表\t22\n分类表\t154\n经典理论图书馆\t21\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n文学图书馆\t20\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n24 tables, 576 rows converted into " + out + "\n"), std::string::npos) << run.out;

    // The catalogue opens with the password it was given, and only with it.
    const ToolRun dump = runTool({"dump", "--password", "secret", out, "图书馆表"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 23);
    EXPECT_EQ(runTool({"dump", "--password", "other", out, "图书馆表"}).exitCode, 1);

    const std::string before = readBytes(out);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } failures[] = {
        {{"convert", "--password", "", access, out}, "exists already"},
        {{"convert", "--password", "", out, (dir / "again.mdb").string()}, "is not an Access file"},
        {{"convert", access}, "usage:"},
    };
    for (const auto &f : failures) {
        const ToolRun failed = runTool(f.args);
        EXPECT_EQ(failed.exitCode, 1) << f.message;
        EXPECT_NE(failed.err.find(f.message), std::string::npos) << failed.err;
        EXPECT_EQ(failed.out, "");
    }
    EXPECT_EQ(readBytes(out), before);
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(ConvertTool, ConvertsInPlaceKeepingTheOriginal)
{
    TempDir dir;
    const fs::path catalogue = dir / "class.mdb";
    fs::copy_file(fixture("access/catalogue.mdb"), catalogue);
    const ToolRun run = runTool({"convert", "--password", "", catalogue.string(), catalogue.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto kept = run.out.find("the original is kept as " + (dir / "class-access-").string());
    ASSERT_NE(kept, std::string::npos) << run.out;
    EXPECT_EQ(filesIn(dir.path()), 2u);
}

} // namespace
