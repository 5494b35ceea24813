// Searches through the text index against the scan, through the search
// library on a real catalogue file: every keyword of the table below must
// list the same books in the same order with the same flags and the same
// failures for every scope, field, operator and display filter, whether the
// index answers or the catalogue is scanned; and the index is used only when
// it describes the catalogue.

#include "textindex/text_index.h"
#include "search/index_keeper.h"
#include "search/search_batch.h"
#include "search/search_index.h"
#include "search/search_runner.h"
#include "search/search_session.h"
#include "tests/search/search_books.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace tavrin;
using namespace tavrin::search;
using namespace tavrin::test;
using namespace std::string_literals;
namespace ti = tavrin::textindex;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kIndustry = "工业技术图书馆";
constexpr const char *kGeneral = "综合性图书馆";

// The books of the edge cases. Text that is not valid UTF-8 is stored as it
// stands, as another program may have written it.
const std::vector<Book> &edgeBooks()
{
    static const std::vector<Book> books = {
        {kLiterature, "E01", "计算机网络教程"s, "谢希仁"s, "1"s},
        {kLiterature, "E02", "网络安全基础"s, "张三主编"s},
        {kLiterature, "E03", "学学学习方法"s, "李学"s, "1"s},
        {kLiterature, "E04", "C++ Primer"s, "Stanley Lippman"s},
        {kIndustry, "E05", "c++ primer plus"s, "Stephen PRATA"s, "1"s},
        {kLiterature, "E06", "ＡＢＣ全角字母"s, "Ａｂｃ"s},
        {kLiterature, "E07", "abc半角字母"s, std::nullopt},
        {kGeneral, "E08", "Σοφία and σοφία"s, "Ἀριστοτέλης"s},
        {kLiterature, "E09", "Война и мир"s, "Лев Толстой"s, "1"s},
        {kLiterature, "E10", "表情😀符号"s, "🐍"s},
        {kLiterature, "E11", "café précomposé"s, "Cafe\u0301"s},
        {kIndustry, "E12", "e\u0301cole combinée"s, "Émile"s, std::nullopt},
        {kLiterature, "E13", std::nullopt, "无名氏"s},
        {kLiterature, "E14", ""s, ""s, ""s},
        {kLiterature, "E15", "坏\xE4\xB8字节"s, "半个字符"s},   // a cut sequence
        {kGeneral, "E16", "\xFF\xFE单独的高字节"s, "替换"s, "2"s}, // each byte reads as U+FFFD
        {kLiterature, "E17", "\x80孤立的续字节"s, "续"s},       // reads as U+0080
        {kLiterature, "E18", "前半\0后半"s, "零\0字节"s},       // LIKE stops at the NUL
        {kLiterature, "E19", "他说\"你好\"然后走了"s, "O'Brien"s},
        {kLiterature, "E20", "NEAR(a b) OR c* AND -d"s, "x:y"s, "1"s},
        {kLiterature, "E21", "学学学学学学学学"s, "学学"s},
        {kLiterature, "E22", "数据50%完成_率"s, "百分之百"s},
    };
    return books;
}

// Frequent characters in many books over several collections, so that the
// index's lists span collections and pages.
std::string generatedTitle(int n)
{
    static const char *const words[] = {"教学", "参考", "原理", "学", "理论", "与", "实践", "基础"};
    std::string title;
    for (int k = 0; k < 4; ++k)
        title += words[(n * 7 + k * 3 + n / 5) % 8];
    return title + "（第" + std::to_string(n % 9) + "版）";
}

void addBooks(TestCatalogue &cat)
{
    db::Transaction t(cat.connection());
    cat.addBooks(edgeBooks());
    const char *const tables[] = {kLiterature, kIndustry, kGeneral, "军事图书馆"};
    for (int n = 0; n < 600; ++n)
        cat.addBook({tables[n % 4], "G" + std::to_string(n), generatedTitle(n),
                            n % 4 ? "作者" + std::to_string(n % 13) : "学者"s, n % 5 ? "0"s : "1"s});
    t.commit();
}

// What a search listed: each row as table, row id and flag; the collections
// that failed; and how many were answered by the index or scanned.
struct Listing {
    std::vector<std::tuple<std::string, std::int64_t, bool>> rows;
    std::vector<std::string> failed;
    int indexed = 0;
    int scanned = 0;
};

Listing listing(db::Connection &c, const SearchCondition &condition)
{
    Listing out;
    runSearch(c, condition, 1, {}, [&](SearchBatch &&batch) {
        EXPECT_EQ(batch.rowids.size(), batch.selected.size());
        if (batch.failed) {
            out.failed.push_back(batch.table);
            return;
        }
        ++(batch.indexed ? out.indexed : out.scanned);
        for (std::size_t i = 0; i < batch.rowids.size(); ++i)
            out.rows.emplace_back(batch.table, batch.rowids[i], batch.selected[i]);
    });
    return out;
}

SearchCondition titleContains(const std::string &keyword, const std::string &scope = {})
{
    return {scope, SearchField::Title, SearchOperator::Contains, keyword, FlagFilter::All};
}

class IndexedSearch : public ::testing::Test {
protected:
    TestCatalogue cat;
    // A connection with the index attached (its triggers keep the index
    // current with what it writes); cat.connection() has none.
    db::Connection indexed;

    void SetUp() override
    {
        addBooks(cat);
        // A missing collection fails alike either way.
        cat.connection().executeScript("drop table 艺术图书馆");
        indexed.setSettings(cat.connectionSettings());
    }

    IndexReport makeReady()
    {
        db::Connection worker(cat.connectionSettings());
        return makeIndexReady(worker);
    }

    ti::IndexState state()
    {
        db::Connection worker(cat.connectionSettings());
        return ti::checkIndex(worker);
    }

    // Compares the indexed search with the scan for one keyword under every
    // condition; returns the books whose title contains it over all
    // collections.
    std::size_t compareWithScan(const std::string &keyword)
    {
        const bool answered = ti::answers(keyword);
        std::size_t titles = 0;
        for (const std::string scope : {"", kLiterature})
            for (const auto field : {SearchField::Title, SearchField::Author})
                for (const auto op : {SearchOperator::Contains, SearchOperator::NotContains})
                    for (const auto filter : {FlagFilter::All, FlagFilter::Unselected, FlagFilter::Selected}) {
                        const SearchCondition condition{scope, field, op, keyword, filter};
                        const Listing scan = listing(cat.connection(), condition);
                        const Listing viaIndex = listing(indexed, condition);
                        const std::string what = "keyword '" + keyword + "', scope '" + scope + "', field " +
                                                 std::to_string(int(field)) + ", operator " + std::to_string(int(op)) +
                                                 ", filter " + std::to_string(int(filter));
                        EXPECT_EQ(viaIndex.rows, scan.rows) << what;
                        EXPECT_EQ(viaIndex.failed, scan.failed) << what;
                        EXPECT_EQ(scan.indexed, 0) << what;
                        EXPECT_EQ(viaIndex.indexed, answered ? viaIndex.indexed + viaIndex.scanned : 0) << what;
                        EXPECT_GT(viaIndex.indexed + viaIndex.scanned, 0) << what;
                        if (scope.empty() && field == SearchField::Title && op == SearchOperator::Contains &&
                            filter == FlagFilter::All)
                            titles = scan.rows.size();
                    }
        return titles;
    }
};

struct KeywordCase {
    std::string keyword;
    bool found; // some title holds it (so that the case tests what it says)
};

const std::vector<KeywordCase> &keywordCases()
{
    static const std::vector<KeywordCase> cases = {
        // Chinese of one to four characters, frequent and rare
        {"学", true},
        {"学学", true},
        {"学学学", true},
        {"学学学学", true},
        {"网络", true},
        {"计算机网", true},
        {"版）", true},
        {"原理与", true},
        {"理学", false},
        // ASCII letters fold, nothing else does
        {"primer", true},
        {"PRIMER P", true},
        {"C++", true},
        {"ｂ", false},
        {"Ｂ", true},
        {"abc", true},
        {"σοφία", true},
        {"ΣΟΦΊΑ", false},
        {"война", false},
        {"Война", true},
        // emoji and combining accents
        {"😀", true},
        {"情😀符", true},
        {"é", true},
        {"e\u0301", true},
        {"\u0301", true},
        // text that is not valid UTF-8, and keywords that are not either
        {"\uFFFD", true},
        {"\xFF", true},
        {"\xE4\xB8", true},
        {"\x80", true},
        // nulls and a NUL inside a title
        {"前半", true},
        {"后半", false},
        {"半", true},
        // the index's own query syntax is plain text here
        {"\"你好\"", true},
        {"OR c*", true},
        {"'", false},
        {" ", true},
        // wildcards keep their meaning: scanned
        {"%", true},
        {"学%版", true},
        {"_", true},
        {"50%完成_率", true},
        {"a_c", true},
    };
    return cases;
}

} // namespace

TEST_F(IndexedSearch, ListsWhatTheScanListsForEveryKeywordAndCondition)
{
    ASSERT_EQ(makeReady().outcome, IndexOutcome::Ready);
    ASSERT_TRUE(ti::attachIndex(indexed));
    for (const KeywordCase &c : keywordCases())
        EXPECT_EQ(compareWithScan(c.keyword) > 0, c.found) << "keyword '" << c.keyword << "'";

    // Titles edited, a book added and one deleted through the connection
    // with the index: it follows, and stays ready.
    indexed.execute(db::Statement("update 文学图书馆 set 书名 = ? where KX号 = 'E02'", {"新编学习指南"s}));
    indexed.execute(db::Statement("update 综合性图书馆 set 书名 = null where KX号 = 'E08'"));
    indexed.execute(db::Statement("delete from 文学图书馆 where KX号 = 'E01'"));
    indexed.execute(db::Statement("insert into 军事图书馆 (书名, 作者, 选中标志, KX号) values (?, ?, '1', 'N1')",
                                  {"新编网络战"s, "学者"s}));
    for (const auto &[keyword, titles] : std::vector<std::pair<std::string, std::size_t>>{
             {"新编", 2}, {"网络", 1}, {"σοφία", 0}, {"计算机", 0}, {"计算机网", 0}})
        EXPECT_EQ(compareWithScan(keyword), titles) << keyword;
    EXPECT_EQ(listing(indexed, titleContains("新编")).rows.size(), 2u);
    EXPECT_EQ(state(), ti::IndexState::Ready);
}

TEST_F(IndexedSearch, IsUsedOnlyWhenItDescribesTheCatalogue)
{
    const SearchCondition edited = titleContains("孤本");
    const auto search = [&](const SearchCondition &condition, ti::IndexState expected) {
        db::Connection c(cat.connectionSettings());
        SearchSnapshot snapshot(c);
        EXPECT_EQ(snapshot.indexState(), expected);
        EXPECT_EQ(ti::hasIndex(c), expected == ti::IndexState::Ready);
        return listing(c, condition);
    };

    // Missing: scanned.
    Listing found = search(titleContains("网络"), ti::IndexState::Missing);
    EXPECT_EQ(found.indexed, 0);
    EXPECT_EQ(found.rows.size(), 2u);

    // Ready: answered by the index, also under a snapshot.
    const IndexReport built = makeReady();
    EXPECT_EQ(built.found, ti::IndexState::Missing);
    EXPECT_TRUE(built.built);
    found = search(titleContains("网络"), ti::IndexState::Ready);
    EXPECT_EQ(found.indexed, 21);
    EXPECT_EQ(found.rows.size(), 2u);

    // Stale: a title edited by another program, which knows nothing of the
    // index. The edit is found, by the scan.
    cat.connection().execute(db::Statement("update 文学图书馆 set 书名 = '孤本' where KX号 = 'E02'"));
    found = search(edited, ti::IndexState::Stale);
    EXPECT_EQ(found.indexed, 0);
    EXPECT_EQ(found.rows.size(), 1u);
    EXPECT_EQ(listing(cat.connection(), titleContains("网络")).rows.size(), 1u);

    // Made ready again: rebuilt, and the edit is found through it.
    const IndexReport rebuilt = makeReady();
    EXPECT_EQ(rebuilt.found, ti::IndexState::Stale);
    EXPECT_TRUE(rebuilt.built);
    EXPECT_EQ(rebuilt.outcome, IndexOutcome::Ready);
    found = search(edited, ti::IndexState::Ready);
    EXPECT_EQ(found.indexed, 21);
    EXPECT_EQ(found.rows.size(), 1u);
    const IndexReport kept = makeReady();
    EXPECT_EQ(kept.found, ti::IndexState::Ready);
    EXPECT_FALSE(kept.built);
}

// A search told the marks under which the index describes the catalogue:
// collections that another connection changed since are scanned (and say
// so), the others still go through the index, and what it lists is what a
// scan lists.
TEST_F(IndexedSearch, ScansTheCollectionsChangedElsewhereSinceTheIndexWasChecked)
{
    const IndexReport ready = makeReady();
    ASSERT_EQ(ready.outcome, IndexOutcome::Ready);
    ASSERT_TRUE(ready.marks.has_value());
    ASSERT_TRUE(ti::attachIndex(indexed));
    const auto search = [&](const SearchCondition &condition) {
        Listing out;
        std::vector<std::string> outdated;
        runSearch(
            indexed, condition, 1, {},
            [&](SearchBatch &&batch) {
                if (batch.outdated)
                    outdated.push_back(batch.table);
                if (batch.failed)
                    return;
                ++(batch.indexed ? out.indexed : out.scanned);
                for (std::size_t i = 0; i < batch.rowids.size(); ++i)
                    out.rows.emplace_back(batch.table, batch.rowids[i], batch.selected[i]);
            },
            &*ready.marks);
        EXPECT_EQ(out.rows, listing(cat.connection(), condition).rows);
        return std::pair{out, outdated};
    };
    EXPECT_EQ(search(titleContains("网络")).first.indexed, 21);

    // Flags change no mark.
    cat.connection().execute(db::Statement("update 文学图书馆 set 选中标志 = '1'"));
    EXPECT_EQ(search(titleContains("网络")).first.indexed, 21);

    cat.connection().execute(db::Statement("delete from 文学图书馆 where KX号 = 'E02'"));
    cat.connection().execute(db::Statement("update 工业技术图书馆 set 书名 = '网络工程' where KX号 = 'E05'"));
    for (const SearchCondition &condition :
         {titleContains("网络"), titleContains("网络", kLiterature),
          SearchCondition{"", SearchField::Title, SearchOperator::NotContains, "网络", FlagFilter::Unselected}}) {
        SCOPED_TRACE(condition.keyword + " in '" + condition.scope + "'");
        const auto [found, outdated] = search(condition);
        const std::vector<std::string> changed =
            condition.scope.empty() ? std::vector<std::string>{kLiterature, kIndustry}
                                    : std::vector<std::string>{kLiterature};
        EXPECT_EQ(outdated, changed);
        EXPECT_EQ(found.scanned, static_cast<int>(changed.size()));
        EXPECT_EQ(found.indexed, condition.scope.empty() ? 19 : 0);
    }
}

TEST_F(IndexedSearch, AStaleIndexThatAnotherConnectionHasOpenIsNotReplaced)
{
    ASSERT_EQ(makeReady().outcome, IndexOutcome::Ready);
    ASSERT_TRUE(ti::attachIndex(indexed));
    cat.connection().execute(db::Statement("delete from 文学图书馆 where KX号 = 'E02'"));
    const IndexReport inUse = makeReady();
    EXPECT_EQ(inUse.found, ti::IndexState::Stale);
    EXPECT_EQ(inUse.outcome, IndexOutcome::InUse);
    ti::detachIndex(indexed);
    EXPECT_EQ(makeReady().outcome, IndexOutcome::Ready);
    EXPECT_EQ(state(), ti::IndexState::Ready);
}

TEST_F(IndexedSearch, TheSearchWorkerUsesTheIndexOnlyWhenTold)
{
    ASSERT_EQ(makeReady().outcome, IndexOutcome::Ready);
    TempDir logs;
    SearchSession session(cat.connection(), Logs(logs.path()));
    SearchRunner runner;
    runner.setConnectionSettings(cat.connectionSettings());
    runner.setHandlers({{}, [&](SearchBatch &&batch) { session.accept(batch); },
                        [&](std::uint64_t generation) { session.finish(generation); }, {}});
    const auto run = [&](bool useIndex) {
        runner.useIndex(useIndex);
        runner.start(session.begin(titleContains("学")));
        runner.waitForIdle();
        QCoreApplication::sendPostedEvents(&runner);
        EXPECT_EQ(runner.indexInUse(), useIndex);
        return std::pair{session.indexedCollections(), session.scannedCollections()};
    };
    EXPECT_EQ(run(false), std::pair(0, 21));
    const std::vector<ListedRow> scanned = session.results().rows();
    EXPECT_EQ(run(true), std::pair(21, 0));
    EXPECT_EQ(session.results().size(), scanned.size());
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        EXPECT_EQ(session.results()[i].rowid, scanned[i].rowid);
        EXPECT_EQ(session.results()[i].collection, scanned[i].collection);
        EXPECT_EQ(session.results()[i].ticked, scanned[i].ticked);
    }
    EXPECT_EQ(run(false), std::pair(0, 21));
}

// ---------------------------------------------------------------- the keeper

class KeeperTest : public ::testing::Test {
protected:
    TestCatalogue cat;
    std::vector<int> percents;
    std::vector<std::pair<std::uint64_t, IndexReport>> settled;

    void SetUp() override
    {
        // More books than one progress report covers.
        cat.addBooks(kLiterature, "I1", 9000);
        cat.addBooks(kIndustry, "TP", 3000);
    }

    void listen(IndexKeeper &keeper)
    {
        keeper.setConnectionSettings(cat.connectionSettings());
        keeper.setHandlers({[this](int percent) { percents.push_back(percent); },
                            [this](std::uint64_t epoch, const IndexReport &report) {
                                settled.emplace_back(epoch, report);
                            }});
    }

    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(cat.directory()))
            if (entry.path().filename().string().starts_with("class.mdb.search"))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(KeeperTest, BuildsAMissingIndexWithProgressAndThenKeepsIt)
{
    IndexKeeper keeper;
    listen(keeper);
    keeper.keep(4);
    keeper.waitForIdle();
    QCoreApplication::sendPostedEvents(&keeper);
    EXPECT_EQ(percents, (std::vector<int>{0, 68, 100}));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].first, 4u);
    EXPECT_EQ(settled[0].second.found, ti::IndexState::Missing);
    EXPECT_TRUE(settled[0].second.built);
    EXPECT_EQ(settled[0].second.outcome, IndexOutcome::Ready);

    percents.clear();
    keeper.keep(5);
    keeper.waitForIdle();
    QCoreApplication::sendPostedEvents(&keeper);
    EXPECT_TRUE(percents.empty());
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[1].first, 5u);
    EXPECT_EQ(settled[1].second.found, ti::IndexState::Ready);
    EXPECT_FALSE(settled[1].second.built);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"class.mdb.search"});
}

TEST_F(KeeperTest, TriesAgainQuietlyWhileTheOldIndexIsInUse)
{
    {
        db::Connection worker(cat.connectionSettings());
        ASSERT_EQ(makeIndexReady(worker).outcome, IndexOutcome::Ready);
    }
    db::Connection user(cat.connectionSettings());
    ASSERT_TRUE(ti::attachIndex(user));
    cat.connection().execute(db::Statement("delete from 文学图书馆 where rowid = 1"));

    IndexKeeper keeper;
    keeper.setRetryInterval(std::chrono::milliseconds(1));
    listen(keeper);
    keeper.keep(1);
    keeper.waitForIdle();
    QCoreApplication::sendPostedEvents(&keeper);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].second.outcome, IndexOutcome::InUse);

    ti::detachIndex(user);
    while (settled.back().second.outcome != IndexOutcome::Ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(settled.back().first, 1u);
    EXPECT_EQ(ti::checkIndex(user), ti::IndexState::Ready);
}

TEST_F(KeeperTest, ABuildStopsWhenTheKeeperGoesAndLeavesNothingBehind)
{
    std::atomic<bool> building{false};
    {
        IndexKeeper keeper;
        listen(keeper);
        // The build waits at its first report until the keeper is being
        // destroyed, so the destruction meets it halfway.
        keeper.setWorkerProgressHook([&](std::int64_t, std::int64_t) {
            building.store(true);
            while (!keeper.cancelling())
                std::this_thread::yield();
        });
        keeper.keep(1);
        while (!building.load())
            std::this_thread::yield();
    }
    EXPECT_TRUE(settled.empty());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(ti::checkIndex(cat.connection()), ti::IndexState::Missing);
}
