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

// The export's and the merge's save dialogs offer the kinds from one list:
// the n-th file type is the n-th kind, with that kind's extension.
TEST(ResultKind, SaveDialogsOfferEachKindAtItsIndex)
{
    const QStringList filters = saveDialogFilters();
    EXPECT_EQ(filters, (QStringList{"*.txt", "*.xls", "*.mdb", "*.xlsx"}));
    for (int index = 1; index <= filters.size(); ++index)
        EXPECT_EQ(filters[index - 1].toStdString(), "*" + std::string(extension(kindFromFilterIndex(index))));
}

// One rule for the files the export names and the files the merge reads:
// what the export saves as "结果.TXT" the merge reads as a text result.
TEST(ResultKind, AFileIsKnownByItsExtensionInAnyLetterCase)
{
    const struct {
        const char *path;
        std::optional<ResultKind> kind;
    } cases[] = {
        {"/r/导出结果.txt", ResultKind::Text},
        {"/r/结果.TXT", ResultKind::Text},
        {"/r/a.Txt", ResultKind::Text},
        {"/r/a.xls", ResultKind::Tab},
        {"/r/a.XLS", ResultKind::Tab},
        {"/r/a.mdb", ResultKind::Database},
        {"/r/a.b.MDB", ResultKind::Database},
        {"/r/.txt", ResultKind::Text},
        {"/r/a.xlsx", ResultKind::Excel},     // a workbook, not a tab result
        {"/r/结果.XLSX", ResultKind::Excel},
        {"/r/a.xlsm", std::nullopt},
        {"/r/a.txtx", std::nullopt},
        {"/r/a.txt.bak", std::nullopt},       // the last dot decides
        {"/r/a.tx", std::nullopt},
        {"/r/a", std::nullopt},
        {"/r/dir.txt/result", std::nullopt},  // a dot of the folder does not count
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kindOfFile(c.path), c.kind) << c.path;
        // A name that gives a kind is kept by the export of that kind; the
        // merge then reads the file saved under it as that kind.
        if (c.kind) {
            EXPECT_EQ(withExtension(c.path, *c.kind).string(), c.path) << c.path;
        }
    }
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
