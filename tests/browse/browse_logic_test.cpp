// The book list without a window: what a category's books are, and the
// paging of a result.

#include "browse/book_list_pager.h"
#include "browse/book_list_statement.h"
#include "browse/book_sort.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

constexpr const char *kLiterature = "文学图书馆";

std::vector<std::string> bookNumbers(db::Connection &c, const db::Statement &statement)
{
    db::Query q(c);
    q.setStatement(statement);
    q.open();
    std::vector<std::string> out;
    for (; !q.eof(); q.next())
        out.push_back(q.text("KX号"));
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// One rule for every use: a collection takes its table, a class with
// sub-classes the class numbers that begin with its own (never those that
// merely contain it), a leaf its own class number; LIKE's wildcards in a
// class number are plain characters.
TEST(CategoryScope, ACategoryHoldsTheBooksItsClassNumberBegins)
{
    test::TestCatalogue cat;
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "a", .author = "", .classNumber = "I12", .year = 2000});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "b", .author = "", .classNumber = "I121", .year = 2000});
    cat.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "c", .author = "", .classNumber = "I1I12", .year = 2000});
    cat.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "d", .author = "", .classNumber = "I1_2", .year = 2000});
    cat.addBook({.table = kLiterature, .bookNumber = "KX5", .title = "e", .author = "", .classNumber = "i12", .year = 2000});
    const struct {
        CategoryScope scope;
        std::vector<std::string> books;
    } cases[] = {
        {{kLiterature, "I1", "1", 3}, {"KX1", "KX2", "KX3", "KX4", "KX5"}},
        {{kLiterature, "I12", "2", 1}, {"KX1", "KX2", "KX5"}},
        {{kLiterature, "I12", "3", 0}, {"KX1", "KX5"}},
        {{kLiterature, "I1_", "2", 1}, {"KX4"}},
        {{kLiterature, "I1%", "2", 1}, {}},
        {{kLiterature, "I1_2", "3", 0}, {"KX4"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bookNumbers(cat.connection(), scopedListStatement(c.scope, {}, FlagFilter::All, true, db::Engine::Sqlite)), c.books)
            << c.scope.classNo << " level " << c.scope.level;
    EXPECT_FALSE(categoryListStatement({kLiterature, "", "0", 2}, FlagFilter::All, db::Engine::Sqlite));
    EXPECT_THROW(scopedListStatement({"x; drop table 图书馆表", "I1", "2", 0}, {}, FlagFilter::All, true, db::Engine::Sqlite),
                 db::DbError);
}

// After ticks the result is read again and the next page starts where the
// old one ended, though the new result under a filter is shorter.
TEST(BookListPager, RereadKeepsThePlaceInAShorterResult)
{
    test::TestCatalogue cat;
    cat.addBooks(kLiterature, "I12", 45);
    db::Query query(cat.connection());
    BookListPager pager(query);
    const CategoryScope leaf{kLiterature, "I12", "3", 0};
    pager.open(*categoryListStatement(leaf, FlagFilter::Unselected, db::Engine::Sqlite));
    const auto first = pager.first();
    EXPECT_EQ(first.count, 3);
    EXPECT_TRUE(first.nextEnabled);
    cat.connection().execute(db::Statement("update 文学图书馆 set 选中标志 = '1' where KX号 = ?", {first.rows[0].bookNumber}));
    pager.reread();
    EXPECT_EQ(pager.recordCount(), 44);
    const auto second = pager.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rows.size(), 20u);
    EXPECT_EQ(second->number, 2);
    const auto third = pager.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->rows.size(), 4u);
    EXPECT_FALSE(third->nextEnabled);
    EXPECT_EQ(BookListPager::pageCount(0), 1);
    EXPECT_EQ(BookListPager::jumpPageCount(0), 0);
    EXPECT_FALSE(pager.jump(0));
    EXPECT_FALSE(pager.jump(4));
}

TEST(BookSort, TitlesAscendOtherColumnsDescendByGbkBytesWithLettersFolded)
{
    std::vector<BookRow> rows = {{"b书", "张", "KX1", "", "", false},
                                 {"A书", "李", "KX2", "", "", false},
                                 {"啊", "王", "KX3", "", "", false}};
    sortBookRows(rows, 0);
    EXPECT_EQ(rows[0].title + rows[1].title + rows[2].title, "A书b书啊");
    sortBookRows(rows, 1); // 张 D5C5, 王 CDF5, 李 C0EE
    EXPECT_EQ(rows[0].author + rows[1].author + rows[2].author, "张王李");
}
