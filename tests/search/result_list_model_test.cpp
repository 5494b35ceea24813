// The result list model: rows read only when shown, the columns and tick of
// a row, and the order of a header click.

#include "search/result_list_model.h"
#include "search/result_order.h"
#include "search/search_batch.h"
#include "tests/search/search_books.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::search;
using namespace tavrin::test;

namespace {

constexpr const char *kLiterature = "文学图书馆";

struct ModelTest : ::testing::Test {
    TestCatalogue cat;
    TempDir logs;
    SearchSession session{cat.connection(), Logs(logs.path())};
    ResultRowReader reader{cat.connection()};
    ResultListModel model{session, reader};

    void searchAll(const std::string &keyword)
    {
        const SearchRequest request =
            model.beginSearch({"", SearchField::Title, SearchOperator::Contains, keyword, FlagFilter::All});
        runSearch(cat.connection(), request.condition, request.generation, {},
                  [&](SearchBatch &&batch) { model.acceptBatch(batch); });
        session.finish(request.generation);
    }

    void sortBy(int c) { ASSERT_TRUE(model.setOrder(sortedOrder(reader, session.results().rows(), c))); }

    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.data(model.index(r, c)).toString();
        return out;
    }
};

} // namespace

TEST_F(ModelTest, RowsAreReadOnlyWhenAskedFor)
{
    cat.addBooks(kLiterature, "I2", 3000);
    cat.addBooks("经济图书馆", "F1", 1000, 2000, "1");
    searchAll("书");
    ASSERT_EQ(model.rowCount(), 4000);
    EXPECT_EQ(model.rowsRead(), 0);

    // Search order: 经济图书馆 before 文学图书馆.
    const QModelIndex first = model.index(0, ResultListModel::BookNumber);
    EXPECT_EQ(model.data(first).toString(), "KX103000");
    EXPECT_EQ(model.data(model.index(0, ResultListModel::Title), Qt::CheckStateRole).value<Qt::CheckState>(),
              Qt::Checked);
    EXPECT_EQ(model.data(model.index(3999, ResultListModel::Title)).toString(), "书102999");
    EXPECT_EQ(model.data(model.index(3999, ResultListModel::Collection)).toString(), kLiterature);
    EXPECT_EQ(model.data(model.index(3999, ResultListModel::Title), Qt::CheckStateRole).value<Qt::CheckState>(),
              Qt::Unchecked);
    EXPECT_LE(model.rowsRead(), 128); // two blocks, not the result
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "id号");
}

TEST_F(ModelTest, AHeaderClickSortsTitlesUpAndOtherColumnsDownByGbkBytes)
{
    // GBK: ASCII first, then 啊 (B0A1) before 中 (D6D0); ASCII letters fold.
    cat.addBooks({
                            {kLiterature, "1", "中书", "b"},
                            {kLiterature, "2", "b书", "A"},
                            {kLiterature, "3", "A书", "中"},
                            {kLiterature, "4", "啊书", "啊"},
                            {kLiterature, "5", "a书", "C"},
                        });
    searchAll("书");
    EXPECT_EQ(column(0), (QStringList{"中书", "b书", "A书", "啊书", "a书"})); // as found
    sortBy(ResultListModel::Title);
    EXPECT_EQ(column(0), (QStringList{"A书", "a书", "b书", "啊书", "中书"})); // ties keep their order
    sortBy(ResultListModel::Author);
    EXPECT_EQ(column(1), (QStringList{"中", "啊", "C", "b", "A"}));
    sortBy(ResultListModel::Author); // no toggle
    EXPECT_EQ(column(1), (QStringList{"中", "啊", "C", "b", "A"}));
    // A tick set on a sorted row belongs to that row's book.
    model.setRowSelected(0, true);
    EXPECT_EQ(cat.flagOf(kLiterature, "3"), "1");
    EXPECT_EQ(cat.flagOf(kLiterature, "1"), "0");
    EXPECT_TRUE(model.isTicked(0));
}
