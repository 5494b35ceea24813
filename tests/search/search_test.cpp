// Searching a real catalogue: fields and operators with null fields, quotes,
// backslashes, letter case and wildcards, the display filters, one
// collection and all in search order, and searches superseded by newer
// ones; each on a catalogue file and on the same catalogue on a server, with
// the same expected books.

#include "search/result_rows.h"
#include "search/search_batch.h"
#include "search/search_runner.h"
#include "search/search_session.h"
#include "search/search_statement.h"
#include "tests/search/search_books.h"
#include "tests/server/engine_catalogue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::search;
using namespace tavrin::test;

namespace {

constexpr const char *kLiterature = "文学图书馆";

std::vector<std::string> bookNumbers(db::Connection &catalogue, const SearchBatch &batch)
{
    ResultRowReader reader(catalogue);
    std::vector<std::string> out;
    for (const auto rowid : batch.rowids)
        out.push_back(reader.read(batch.table, rowid).bookNumber);
    return out;
}

SearchCondition in(const std::string &table, SearchField field, SearchOperator op, const std::string &keyword,
                   FlagFilter filter = FlagFilter::All)
{
    return {table, field, op, keyword, filter};
}

class SearchOnEngine : public EngineTest {};

} // namespace

// On a server the keywords without wildcards are answered by its gram index
// and the others scanned; either way as a file's LIKE finds them: ASCII
// letters in either case, and no escape character.
TEST_P(SearchOnEngine, FieldAndOperatorMatchLikeAPatternAndNullFieldsMatchNeither)
{
    TestCatalogue cat;
    cat.addBooks({
                            {kLiterature, "A", "红楼梦", "曹雪芹"},
                            {kLiterature, "B", "百分之百%纯", "O'Brien"},
                            {kLiterature, "C", "a_b 手册", "张三"},
                            {kLiterature, "D", std::nullopt, "李四"},
                            {kLiterature, "E", "数据50%", std::nullopt},
                            {kLiterature, "F", "AXB手册", "王五"},
                            {kLiterature, "G", "C:\\路径\\文件", "Zhang San"},
                        });
    EngineCatalogue engine(cat, GetParam());
    using F = SearchField;
    using O = SearchOperator;
    const struct {
        SearchCondition condition;
        std::vector<std::string> found;
    } cases[] = {
        {in(kLiterature, F::Title, O::Contains, "红楼"), {"A"}},
        {in(kLiterature, F::Title, O::NotContains, "红楼"), {"B", "C", "E", "F", "G"}}, // D's title is null
        {in(kLiterature, F::Title, O::Contains, "红楼梦"), {"A"}},
        {in(kLiterature, F::Author, O::Contains, "'"), {"B"}},                     // a quote is a character
        {in(kLiterature, F::Author, O::NotContains, "'"), {"A", "C", "D", "F", "G"}}, // E's author is null
        {in(kLiterature, F::Title, O::Contains, "%"), {"A", "B", "C", "E", "F", "G"}}, // "%" matches any text
        {in(kLiterature, F::Title, O::Contains, "百%纯"), {"B"}},
        {in(kLiterature, F::Title, O::Contains, "a_b"), {"C", "F"}},               // "_" any one character, any case
        {in(kLiterature, F::Title, O::NotContains, "_"), {}},                      // every non-null title has one
        {in(kLiterature, F::Author, O::Contains, "赵"), {}},
        {in(kLiterature, F::Title, O::Contains, "axb手"), {"F"}},                  // ASCII letters in either case
        {in(kLiterature, F::Title, O::NotContains, "Axb"), {"A", "B", "C", "E", "G"}},
        {in(kLiterature, F::Author, O::Contains, "zHANG s"), {"G"}},
        {in(kLiterature, F::Title, O::Contains, "\\"), {"G"}},                     // a backslash escapes nothing
        {in(kLiterature, F::Title, O::NotContains, "\\"), {"A", "B", "C", "E", "F"}},
        {in(kLiterature, F::Title, O::Contains, "\\路径\\"), {"G"}},
        {in(kLiterature, F::Title, O::Contains, "\\%"), {"G"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.condition.keyword + (c.condition.op == O::NotContains ? " (not)" : ""));
        const SearchBatch batch = searchCollection(engine.connection(), kLiterature, c.condition);
        EXPECT_FALSE(batch.failed) << batch.error;
        EXPECT_EQ(bookNumbers(engine.connection(), batch), c.found);
    }
}

TEST_P(SearchOnEngine, DisplayFiltersListByTheSelectedFlag)
{
    TestCatalogue cat;
    cat.addBooks({
                            {kLiterature, "zero", "书", "甲", "0"},
                            {kLiterature, "one", "书", "甲", "1"},
                            {kLiterature, "held", "书", "甲", "2"},
                            {kLiterature, "empty", "书", "甲", ""},
                            {kLiterature, "null", "书", "甲", std::nullopt},
                        });
    EngineCatalogue engine(cat, GetParam());
    const struct {
        FlagFilter filter;
        std::vector<std::string> found;
        std::vector<bool> selected;
    } cases[] = {
        {FlagFilter::All, {"zero", "one", "held", "empty", "null"}, {false, true, false, false, false}},
        {FlagFilter::Unselected, {"zero"}, {false}},
        {FlagFilter::Selected, {"one"}, {true}},
    };
    for (const auto &c : cases) {
        // The keyword as such (the server's gram index answers it) and as a
        // pattern (scanned on either engine).
        for (const char *keyword : {"书", "书%"}) {
            SCOPED_TRACE(keyword);
            const SearchBatch batch =
                searchCollection(engine.connection(), kLiterature,
                                 in(kLiterature, SearchField::Title, SearchOperator::Contains, keyword, c.filter));
            EXPECT_EQ(bookNumbers(engine.connection(), batch), c.found);
            EXPECT_EQ(batch.selected, c.selected);
        }
    }
}

TEST_P(SearchOnEngine, AllCollectionsRunInSearchOrderAndAFailingCollectionAddsNothing)
{
    TestCatalogue cat;
    // Added in 编号 order; found in search order (军事 before 政治法律, 工业技术
    // after 农业科学).
    cat.addBooks({
                            {"政治法律图书馆", "D", "网络法", "甲"},
                            {"军事图书馆", "E", "网络战", "甲"},
                            {"工业技术图书馆", "TP", "计算机网络", "甲"},
                            {"艺术图书馆", "J", "网络艺术", "甲"},
                            {"农业科学图书馆", "S", "农业网络", "甲"},
                            {"综合性图书馆", "Z", "网络百科", "甲"},
                        });
    cat.connection().executeScript("drop table 艺术图书馆");
    EngineCatalogue engine(cat, GetParam());

    // Keywords the server's gram index answers and one it scans for.
    for (const char *keyword : {"网络", "网_"}) {
        SCOPED_TRACE(keyword);
        SearchCondition all{"", SearchField::Title, SearchOperator::Contains, keyword, FlagFilter::All};
        std::vector<std::string> tables, found;
        std::vector<std::string> failed;
        runSearch(engine.connection(), all, 7, {}, [&](SearchBatch &&batch) {
            EXPECT_EQ(batch.generation, 7u);
            tables.push_back(batch.table);
            if (batch.failed)
                failed.push_back(batch.table);
            for (const auto &n : bookNumbers(engine.connection(), batch))
                found.push_back(n);
        });
        std::vector<std::string> order;
        for (const int number : searchOrder())
            order.emplace_back(*collectionTable(number));
        EXPECT_EQ(tables, order);
        EXPECT_EQ(failed, std::vector<std::string>{"艺术图书馆"});
        EXPECT_EQ(found, (std::vector<std::string>{"E", "D", "S", "TP", "Z"}));

        // One collection: only its table; a scope outside the list is refused.
        tables.clear();
        all.scope = "工业技术图书馆";
        runSearch(engine.connection(), all, 1, {}, [&](SearchBatch &&batch) { tables.push_back(batch.table); });
        EXPECT_EQ(tables, std::vector<std::string>{"工业技术图书馆"});
        all.scope = "图书馆表";
        EXPECT_THROW(searchTables(all), std::invalid_argument);
        EXPECT_THROW(collectionSearchStatement(GetParam(), "图书馆表", all), db::DbError);
    }
}

TEST_P(SearchOnEngine, ANewerSearchSupersedesTheRunningOneAndItsRowsAreDropped)
{
    TestCatalogue cat;
    for (const auto &c : collections())
        cat.addBooks({{std::string(c.table), "old" + std::to_string(c.number), "旧书", "甲"},
                             {std::string(c.table), "new" + std::to_string(c.number), "新书", "甲", "1"}});
    EngineCatalogue engine(cat, GetParam());
    TempDir logs;
    SearchSession session(engine.connection(), Logs(logs.path()));
    SearchRunner runner;
    runner.setConnectionSettings(engine.settings());
    std::vector<std::uint64_t> finished;
    std::vector<std::string> progress;
    runner.setHandlers({
        [&](std::uint64_t generation, const std::string &table) {
            if (generation == session.generation())
                progress.push_back(table);
        },
        [&](SearchBatch &&batch) { session.accept(batch); },
        [&](std::uint64_t generation) {
            session.finish(generation);
            finished.push_back(generation);
        },
        {},
    });
    const SearchCondition oldBooks{"", SearchField::Title, SearchOperator::Contains, "旧", FlagFilter::All};
    const SearchCondition newBooks{"", SearchField::Title, SearchOperator::Contains, "新", FlagFilter::All};
    runner.start(session.begin(oldBooks));
    runner.start(session.begin(newBooks));
    EXPECT_TRUE(session.running());
    runner.waitForIdle();
    QCoreApplication::sendPostedEvents(&runner);

    EXPECT_EQ(finished, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_FALSE(session.running());
    EXPECT_EQ(session.lastSearch(), newBooks);
    EXPECT_EQ(progress.size(), 22u);
    ASSERT_EQ(session.results().size(), 22u);
    ResultRowReader reader(engine.connection());
    for (std::size_t i = 0; i < session.results().size(); ++i) {
        const ResultText row = reader.read(session.results().table(i), session.results()[i].rowid);
        EXPECT_TRUE(row.bookNumber.starts_with("new")) << row.bookNumber;
        EXPECT_TRUE(session.results()[i].ticked);
    }
    EXPECT_EQ(session.found(), 22);
    EXPECT_EQ(session.selected(), 22);
    EXPECT_EQ(session.resultLine(), "搜索结果：共查找到22条结果,22条已选中");

    // A batch of an older search changes nothing, nor does one after clearing.
    SearchBatch stale;
    stale.generation = 1;
    stale.table = kLiterature;
    stale.rowids = {1};
    stale.selected = {false};
    EXPECT_FALSE(session.accept(stale));
    session.clearRows();
    stale.generation = session.generation() - 1;
    EXPECT_FALSE(session.accept(stale));
    EXPECT_TRUE(session.results().empty());
    EXPECT_EQ(session.found(), 22); // the counts stay until the next search
}

INSTANTIATE_TEST_SUITE_P(Engines, SearchOnEngine, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         engineName);
