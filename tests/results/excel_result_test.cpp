// The Excel result as one kind among the others: the export writes a
// catalogue's books with the columns a vendor needs, and the merge reads and
// writes it without losing them.

#include "catalogue/catalogue_database.h"
#include "merge/merge_job.h"
#include "results/catalogue_export.h"
#include "results/line_results.h"
#include "results/result_kind.h"
#include "results/xlsx_result_reader.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tavrin::results {
namespace {

namespace fs = std::filesystem;

// Each byline is turned into text and parsed back; only the author of the third case changes on
// the way.
TEST(Byline, ItsTextComesBackAsItWent)
{
    // Fields, in order: author, date, ISBN, publisher, price and copy count. The price matches the
    // Excel test below, where 定价 59.2 is read as 5920.
    const Byline cases[] = {
        {"曹雪芹", "1982.3", "9787020002207", "人民文学出版社", 5920, 2},
        {"", "", "", "", std::nullopt, 1},
        {"作者\x1f甲", "", "bad isbn", "社", 0, 1}, // a separator in a value is dropped, not shifted
    };
    for (const Byline &b : cases) {
        const auto back = bylineFromText(bylineText(b));
        ASSERT_TRUE(back.has_value());
        Byline expected = b;
        // The expected value drops every '\x1f' from the author only, so the fields after it must
        // still come back in their own places.
        std::erase(expected.author, '\x1f');
        EXPECT_EQ(*back, expected) << b.author;
    }
    // Empty text and a bare title both give no byline, so a title alone is never taken for one.
    EXPECT_FALSE(bylineFromText("").has_value());
    EXPECT_FALSE(bylineFromText("红楼梦").has_value());
}

// Three books in 文学图书馆 with vendor columns added after the rows, so every new column starts null
// until the updates below.
struct OfferCatalogue {
    test::TempDir dir;
    test::TestCatalogue catalogue{{.directory = dir.path()}};

    OfferCatalogue()
    {
        catalogue.addBook({.table = "文学图书馆", .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "1", .classNumber = "I242", .published = "1982.3"});
        catalogue.addBook({.table = "文学图书馆", .bookNumber = "KX2", .title = "活着", .author = "余华", .flag = "1", .classNumber = "I247", .published = "2012"});
        catalogue.addBook({.table = "文学图书馆", .bookNumber = "KX3", .title = "未选", .author = "无名", .flag = "1", .classNumber = "I247", .published = "2001"});
        auto &c = catalogue.connection();
        c.executeScript("alter table 文学图书馆 add column ISBN TEXT; alter table 文学图书馆 add column 出版社 TEXT;"
                        "alter table 文学图书馆 add column 定价 REAL; alter table 文学图书馆 add column 复本数 INTEGER;");
        // KX3 is unselected, so two books export; KX2 gets no 复本数 and keeps null.
        c.executeScript("update 文学图书馆 set 选中标志 = '0' where KX号 = 'KX3';"
                        "update 文学图书馆 set ISBN = '9787020002207', 出版社 = '人民文学出版社', 定价 = 59.2,"
                        " 复本数 = 2 where KX号 = 'KX1';"
                        "update 文学图书馆 set ISBN = '0123456789012', 出版社 = '作家出版社', 定价 = 20.0"
                        " where KX号 = 'KX2';");
        catalogue.setFlag(9, true);
    }
};

TEST(ExcelResult, TheExportWritesTheOffersColumnsAndTheMergeKeepsThem)
{
    OfferCatalogue f;
    const fs::path exported = f.dir / "挑书结果.xlsx";
    // An empty template path; the workbook is still written, with the two selected books.
    ASSERT_EQ(exportCatalogue(catalogueDatabase(f.catalogue.path(), ""), exported, Logs(f.dir / "logs"), {}), 2);
    const std::vector<PickRow> rows = readXlsxResult(exported);
    // 定价 59.2 becomes 5920 and 20.0 becomes 2000 (hundredths); 复本数 2 stays 2 and KX2's null
    // becomes 1.
    const std::vector<PickRow> expected = {
        {"9787020002207", "红楼梦", "曹雪芹", "人民文学出版社", "1982.3", "I242", "KX1", 5920, 2},
        {"0123456789012", "活着", "余华", "作家出版社", "2012", "I247", "KX2", 2000, 1},
    };
    EXPECT_EQ(rows, expected);

    // A colleague's text result and the workbook merged: into a workbook the
    // vendor's columns stay; into a text result the workbook's books are
    // written as the export writes a book (author, date, title).
    const fs::path colleague = f.dir / "同事.txt";
    {
        TextResultWriter w(colleague);
        // The colleague's line has a number, a title as Rest and a class, with no byline.
        w.write({"KX9", "别的书", "I210", nullptr});
        w.commit();
    }
    for (const auto &[name, kind] : {std::pair{"合并.xlsx", ResultKind::Excel}, std::pair{"合并.txt", ResultKind::Text}}) {
        merge::MergeRequest request;
        request.inputs = {exported, colleague};
        request.output = f.dir / name;
        request.outputKind = kind;
        request.logs = Logs(f.dir / "logs");
        // An observer that overrides nothing; the merge takes one, but only the outcome is
        // checked.
        struct : merge::MergeObserver {
        } observer;
        const auto outcome = merge::runMerge(request, observer);
        ASSERT_EQ(outcome.status, merge::MergeOutcome::Status::Done) << name;
        // Three records: the workbook's two and the colleague's one.
        EXPECT_EQ(outcome.recordsWritten, 3u);
        if (kind == ResultKind::Excel) {
            std::vector<PickRow> merged = readXlsxResult(request.output);
            ASSERT_EQ(merged.size(), 3u);
            EXPECT_EQ(merged[0], expected[0]);
            EXPECT_EQ(merged[1], expected[1]);
            // A text-only book gains empty ISBN, author, publisher and date, no price and one
            // copy, and its Rest becomes the title.
            EXPECT_EQ(merged[2], (PickRow{"", "别的书", "", "", "", "I210", "KX9", std::nullopt, 1}));
        } else {
            std::vector<SaveDate> merged;
            TextResultReader(request.output).readInto(merged);
            ASSERT_EQ(merged.size(), 3u);
            // In a text result the first workbook book reads author, date and title joined by
            // kTextSeparator, as the export writes a book.
            EXPECT_EQ(merged[0].Rest, std::string("曹雪芹") + kTextSeparator + "1982.3" + kTextSeparator + "红楼梦");
        }
    }
}

} // namespace
} // namespace tavrin::results
