#include "results/result_kind.h"

#include <gtest/gtest.h>

using namespace tavrin::results;

TEST(ResultKind, FilterIndexGivesKindAndExtension)
{
    const struct {
        int index;
        ResultKind kind;
        const char *ext;
    } cases[] = {
        {1, ResultKind::Text, ".txt"},     {2, ResultKind::Tab, ".xls"},      {3, ResultKind::Database, ".mdb"},
        {0, ResultKind::Database, ".mdb"}, {7, ResultKind::Database, ".mdb"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kindFromFilterIndex(c.index), c.kind) << c.index;
        EXPECT_EQ(extension(kindFromFilterIndex(c.index)), c.ext) << c.index;
    }
}

TEST(ResultKind, FileToReadIsKnownByTheFourCharactersFromTheLastDot)
{
    const struct {
        const char *path;
        std::optional<ResultKind> kind;
    } cases[] = {
        {"/r/导出结果.txt", ResultKind::Text},
        {"/r/a.xls", ResultKind::Tab},
        {"/r/a.mdb", ResultKind::Database},
        {"/r/a.b.mdb", ResultKind::Database},
        {"/r/a.xlsx", ResultKind::Tab},       // ".xls" are its four characters
        {"/r/a.TXT", std::nullopt},           // case counts
        {"/r/a.txt.bak", std::nullopt},       // the last dot decides
        {"/r/a.tx", std::nullopt},
        {"/r/a", std::nullopt},
        {"/r/dir.txt/result", std::nullopt},  // a dot of the folder does not count
    };
    for (const auto &c : cases)
        EXPECT_EQ(kindOfFileToRead(c.path), c.kind) << c.path;
}

TEST(ResultKind, ExtensionIsAppendedOnlyWhenMissing)
{
    const struct {
        const char *path;
        ResultKind kind;
        const char *expected;
    } cases[] = {
        {"/p/导出结果", ResultKind::Text, "/p/导出结果.txt"},
        {"/p/导出结果.txt", ResultKind::Text, "/p/导出结果.txt"},
        {"/p/导出结果.TXT", ResultKind::Text, "/p/导出结果.TXT"},
        {"/p/a.txt", ResultKind::Tab, "/p/a.txt.xls"},
        {"/p/a.xls", ResultKind::Tab, "/p/a.xls"},
        {"/p/a.Mdb", ResultKind::Database, "/p/a.Mdb"},
        {"/p/a.mdb.bak", ResultKind::Database, "/p/a.mdb.bak.mdb"},
        {"/p.txt/a", ResultKind::Text, "/p.txt/a.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withExtension(c.path, c.kind).string(), c.expected) << c.path;
}
