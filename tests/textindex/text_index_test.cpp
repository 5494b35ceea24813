// The text index against the scan it stands in for: on a real catalogue file,
// every keyword of the table below must list exactly the books that
// "field like '%keyword%'" (or "not like") lists, in the same order, for both
// fields, both operators and every display filter; and the index must know
// when it no longer describes the catalogue.

#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "db/database.h"
#include "textindex/text_index.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

using namespace tavrin;
using namespace tavrin::db;
using namespace std::string_literals;
namespace ti = tavrin::textindex;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kIndustry = "工业技术图书馆";
constexpr const char *kGeneral = "综合性图书馆";

using test::Book;

// The books of the edge cases, in 文学图书馆. Text that is not valid UTF-8 is
// stored as it stands, as another program may have written it.
const std::vector<Book> &edgeBooks()
{
    static const std::vector<Book> books = {
        {.title = "计算机网络教程"s, .author = "谢希仁"s, .flag = "1"},
        {.title = "网络安全基础"s, .author = "张三主编"s},
        {.title = "学学学习方法"s, .author = "李学"s, .flag = "1"},
        {.title = "C++ Primer"s, .author = "Stanley Lippman"s},
        {.title = "c++ primer plus"s, .author = "Stephen PRATA"s, .flag = "1"},
        {.title = "ＡＢＣ全角字母"s, .author = "Ａｂｃ"s},
        {.title = "abc半角字母"s, .author = std::nullopt},
        {.title = "Σοφία and σοφία"s, .author = "Ἀριστοτέλης"s},
        {.title = "Война и мир"s, .author = "Лев Толстой"s, .flag = "1"},
        {.title = "表情😀符号"s, .author = "🐍"s},
        {.title = "café précomposé"s, .author = "Cafe\u0301"s},
        {.title = "e\u0301cole combinée"s, .author = "Émile"s},
        {.title = std::nullopt, .author = "无名氏"s},
        {.title = ""s, .author = ""s},
        {.title = "坏\xE4\xB8字节"s, .author = "半个字符"s},             // a cut sequence reads as U+0138
        {.title = "\xFF\xFE单独的高字节"s, .author = "替换"s},           // each reads as U+FFFD
        {.title = "\x80孤立的续字节"s, .author = "续"s},                 // reads as U+0080
        {.title = "前半\0后半"s, .author = "零\0字节"s},                 // LIKE stops at the NUL
        {.title = "\xC0\xAF过长的斜杠"s, .author = "斜杠"s},             // overlong "/" reads as U+FFFD
        {.title = "\xED\xA0\x80代理"s, .author = "代理"s},               // a surrogate reads as U+FFFD
        {.title = "\xF8\x88\x80\x80\x80五字节"s, .author = "五"s},       // beyond U+10FFFF, kept as it is
        {.title = "他说\"你好\"然后走了"s, .author = "O'Brien"s},
        {.title = "NEAR(a b) OR c* AND -d"s, .author = "x:y"s},
        {.title = "学学学学学学学学"s, .author = "学学"s, .flag = "2"},
        {.title = "Hello WORLD"s, .author = "İstanbul"s, .flag = ""},
    };
    return books;
}

// The keywords, with how many books' titles hold each (the scan's count over
// the whole catalogue), so that each case is known to test what it says.
// Builds of the engine differ in whether LIKE matches a blob as text.
constexpr int kBlobTitles = -1;

int blobTitles(Connection &c, int blobs)
{
    Query q(c);
    q.setSql("select x'61' like 'a' as matches");
    q.open();
    return q.integer("matches") ? blobs : 0;
}

struct KeywordCase {
    std::string keyword;
    int titles;
};

const std::vector<KeywordCase> &keywordCases()
{
    static const std::vector<KeywordCase> cases = {
        // Chinese of one to six characters, frequent and rare
        {"学", 362},
        {"学学", 242},
        {"学学学", 2},
        {"学学学学", 1},
        {"学习", 1},
        {"网络", 2},
        {"网络教", 1},
        {"计算机网", 1},
        {"教学学", 240},
        {"原理与", 240},
        {"实践参考", 240},
        {"参考理论基础", 120},
        {"（第5版）", 67},
        {"版）", 600},
        {"理学", 0},
        {"图书", 0},
        // ASCII letters fold, nothing else does
        {"primer", 2},
        {"PRIMER P", 1},
        {"C++", 2},
        {"hello world", 1},
        {"o w", 1},
        {"ｂ", 0},
        {"Ｂ", 1},
        {"abc", 1},
        {"σοφία", 1},
        {"Σοφία", 1},
        {"ΣΟΦΊΑ", 0},
        {"война", 0},
        {"Война", 1},
        {"и", 1},
        {"😀", 1},
        {"情😀符", 1},
        {"é", 2},              // the precomposed é, and the é of "combinée"
        {"e\u0301", 1},        // e with a combining accent
        {"\u0301", 1},
        {"ecole", 0},
        // text that is not valid UTF-8, and keywords that are not either
        {"\u0138", 1},
        {"\xE4\xB8", 1},
        {"\uFFFD", 3},
        {"\xFF", 3},
        {"\uFFFD\uFFFD单", 1},
        {"\u0080孤", 1},
        {"\x80", 1},
        {"前半", 1},
        {"后半", 0},
        {"半", 2},             // 前半 and 半角, never 后半 after the NUL
        {"/", 0},
        {"\xF8\x88\x80\x80\x80", 1},
        {"\xF8\x88\x80\x80\x80五", 1},
        // the index's own query syntax is plain text here
        {"\"你好\"", 1},
        {"\"", 1},
        {"OR c*", 1},
        {"(a b)", 1},
        {"-d", 1},
        {"NEAR", 1},
        {"'", 0},
        {" ", 8},
        // a title stored as a blob: found as text only where LIKE does that
        {"中文", kBlobTitles},
    };
    return cases;
}

// Frequent characters in many books over several collections, so that the
// index's lists span pages and collections.
std::string generatedTitle(int n)
{
    static const char *const words[] = {"教学", "参考", "原理", "学", "理论", "与", "实践", "基础"};
    std::string title;
    for (int k = 0; k < 4; ++k)
        title += words[(n * 7 + k * 3 + n / 5) % 8];
    return title + "（第" + std::to_string(n % 9) + "版）";
}

class IndexedCatalogue : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path path = dir / "class.mdb";
    Connection indexed;
    int nextBook = 100000;

    void SetUp() override
    {
        {
            test::TestCatalogue built({.directory = dir.path()});
            Connection &c = built.connection();
            Transaction t(c);
            for (const Book &b : edgeBooks())
                add(c, kLiterature, b);
            const char *const tables[] = {kLiterature, kIndustry, kGeneral};
            for (int n = 0; n < 600; ++n)
                add(c, tables[n % 3], {.title = generatedTitle(n), .author = n % 4 ? "作者" + std::to_string(n % 13) : "学者"s, .flag = n % 5 ? "0" : "1"});
            // A title stored as a blob is matched as its text.
            c.execute(Statement("insert into 综合性图书馆 (书名, KX号, 选中标志) values (X'E4B8ADE69687', 'KXBLOB', "
                                "'0')"));
            t.commit();
        }
        indexed.setSettings(sqliteFile(path));
    }

    void add(Connection &c, const std::string &table, Book b)
    {
        b.table = table;
        b.bookNumber = "KX" + std::to_string(nextBook++);
        test::insertBook(c, b);
    }

    ConnectionSettings connectionSettings() const { return sqliteFile(path); }

    // Builds the index on a worker's connection of its own.
    ti::BuildResult build(const ti::BuildControl &control = {})
    {
        Connection worker(connectionSettings());
        return ti::buildIndex(worker, control);
    }

    ti::IndexState state()
    {
        Connection worker(connectionSettings());
        return ti::checkIndex(worker);
    }

    void buildAndAttach()
    {
        ASSERT_EQ(build(), ti::BuildResult::Built);
        ASSERT_TRUE(ti::attachIndex(indexed));
    }
};

// The book numbers (KX号) a statement lists, in order.
std::vector<std::string> bookNumbers(Connection &c, const Statement &statement)
{
    Query q(c);
    q.setStatement(statement);
    q.open();
    std::vector<std::string> out;
    for (q.first(); !q.eof(); q.next())
        out.push_back(q.text("KX号"));
    EXPECT_EQ(static_cast<int>(out.size()), q.recordCount());
    return out;
}

Statement scan(const std::string &table, ti::Field field, const std::string &keyword, ti::Match match,
               FlagFilter filter)
{
    std::string where = std::string("where ") + (field == ti::Field::Title ? "书名" : "作者") +
                        (match == ti::Match::Contains ? " like ?" : " not like ?");
    if (filter == FlagFilter::Selected)
        where += " and 选中标志 = '1'";
    else if (filter == FlagFilter::Unselected)
        where += " and 选中标志 = '0'";
    return selectRows(table, where, {"%" + keyword + "%"});
}

// Compares the index with the scan for one keyword in every collection that
// has books, and one that never has; returns the scan's count of titles that
// contain it.
int compareWithScan(Connection &c, const std::string &keyword)
{
    int titles = 0;
    for (const std::string table : {kLiterature, kIndustry, kGeneral, "航空航天图书馆", "经典理论图书馆"}) {
        for (auto field : {ti::Field::Title, ti::Field::Author})
            for (auto match : {ti::Match::Contains, ti::Match::DoesNotContain})
                for (auto filter : {FlagFilter::All, FlagFilter::Unselected, FlagFilter::Selected}) {
                    const auto statement = ti::searchStatement(c, table, field, keyword, match, filter);
                    if (!statement) {
                        ADD_FAILURE() << "the index does not answer '" << keyword << "'";
                        return -1;
                    }
                    const auto expected = bookNumbers(c, scan(table, field, keyword, match, filter));
                    // Read through the row ids, and as one plain statement.
                    const Statement plain(statement->sql, statement->params);
                    for (const Statement *s : {&*statement, &plain})
                        EXPECT_EQ(bookNumbers(c, *s), expected)
                            << "keyword '" << keyword << "' in " << table << ", field " << int(field) << ", match "
                            << int(match) << ", filter " << int(filter) << (s == &plain ? ", plain" : "");
                    if (field == ti::Field::Title && match == ti::Match::Contains && filter == FlagFilter::All)
                        titles += static_cast<int>(expected.size());
                }
    }
    return titles;
}

long long scalar(Connection &c, const std::string &sql)
{
    Query q(c);
    q.setStatement(Statement(sql + " as n"));
    q.open();
    return q.integer("n");
}

} // namespace

TEST_F(IndexedCatalogue, FindsExactlyWhatTheScanFinds)
{
    buildAndAttach();
    for (const KeywordCase &k : keywordCases())
        EXPECT_EQ(compareWithScan(indexed, k.keyword), k.titles == kBlobTitles ? blobTitles(indexed, 1) : k.titles)
            << "keyword '" << k.keyword << "'";

    // The rows read through the index are the rows themselves.
    Query viaIndex(indexed);
    viaIndex.setStatement(*ti::searchStatement(indexed, kIndustry, ti::Field::Title, "原理", ti::Match::Contains,
                                               FlagFilter::All));
    viaIndex.open();
    Query viaScan(indexed);
    viaScan.setStatement(scan(kIndustry, ti::Field::Title, "原理", ti::Match::Contains, FlagFilter::All));
    viaScan.open();
    ASSERT_GT(viaIndex.recordCount(), 20);
    viaIndex.moveTo(17);
    viaScan.moveTo(17);
    EXPECT_EQ(viaIndex.columnNames(), viaScan.columnNames());
    for (const std::string &column : viaScan.columnNames())
        EXPECT_EQ(viaIndex.text(column), viaScan.text(column));
}

TEST_F(IndexedCatalogue, LeavesWildcardsEmptyAndNulKeywordsToTheScan)
{
    buildAndAttach();
    for (const std::string &keyword : {""s, "%"s, "学_"s, "a%b"s, "前\0后"s, std::string(ti::kMaxKeywordBytes + 1, 'a')})
        EXPECT_FALSE(ti::searchStatement(indexed, kLiterature, ti::Field::Title, keyword, ti::Match::Contains,
                                         FlagFilter::All))
            << keyword;
    EXPECT_THROW(ti::searchStatement(indexed, "图书馆表", ti::Field::Title, "学", ti::Match::Contains,
                                     FlagFilter::All),
                 DbError);
    // A connection opened again has lost the index, and says so.
    indexed.close();
    EXPECT_FALSE(ti::hasIndex(indexed));
    EXPECT_FALSE(ti::searchStatement(indexed, kLiterature, ti::Field::Title, "学", ti::Match::Contains,
                                     FlagFilter::All));
}

TEST_F(IndexedCatalogue, EditsThroughTheTriggersKeepItExactAndReady)
{
    buildAndAttach();
    const auto changes = [&] { return scalar(indexed, "select total_changes()"); };

    // A selection changes one row and nothing of the index.
    long long before = changes();
    EXPECT_EQ(indexed.execute(Statement("update 文学图书馆 set 选中标志 = '1' where KX号 = 'KX100001'")), 1);
    EXPECT_EQ(changes() - before, 1);

    before = changes();
    indexed.execute(Statement("update 文学图书馆 set 书名 = '网络编程原理' where KX号 = 'KX100000'"));
    EXPECT_GT(changes() - before, 1);
    indexed.execute(Statement("update 文学图书馆 set 作者 = null where KX号 = 'KX100002'"));
    indexed.execute(Statement("update 工业技术图书馆 set 书名 = null, 作者 = '网络' where rowid = 3"));
    indexed.execute(Statement("delete from 文学图书馆 where KX号 = 'KX100003'"));
    indexed.execute(Statement("update 综合性图书馆 set 书名 = X'E4B8ADE69687' where rowid = 1"));
    {
        Transaction t(indexed);
        add(indexed, kGeneral, {.title = "新书网络"s, .author = "学"s, .flag = "1"});
        add(indexed, "航空航天图书馆", {.title = "空网络间"s, .author = std::nullopt});
        t.commit();
    }
    // Rolled back: neither the catalogue nor the index keeps it.
    {
        Transaction t(indexed);
        add(indexed, kGeneral, {.title = "撤销的网络"s, .author = "学"s});
    }
    EXPECT_EQ(compareWithScan(indexed, "网络"), 4);
    EXPECT_EQ(compareWithScan(indexed, "学"), 361);
    EXPECT_EQ(compareWithScan(indexed, "中文"), blobTitles(indexed, 2));
    EXPECT_EQ(compareWithScan(indexed, "C++"), 1);
    EXPECT_EQ(ti::checkIndex(indexed), ti::IndexState::Ready);
    EXPECT_EQ(state(), ti::IndexState::Ready);
}

TEST_F(IndexedCatalogue, AnswersFollowEditsOfThisAndOtherConnections)
{
    buildAndAttach();
    // As the search runs: one field, every collection in turn, so that the
    // index's answer for all collections is read once and kept.
    const auto titles = [&](const std::string &keyword) {
        int found = 0;
        for (const int number : searchOrder()) {
            const std::string table(*collectionTable(number));
            const auto statement = ti::searchStatement(indexed, table, ti::Field::Title, keyword,
                                                       ti::Match::Contains, FlagFilter::All);
            const auto books = bookNumbers(indexed, *statement);
            EXPECT_EQ(books, bookNumbers(indexed, scan(table, ti::Field::Title, keyword, ti::Match::Contains,
                                                       FlagFilter::All)))
                << table;
            found += static_cast<int>(books.size());
        }
        return found;
    };
    EXPECT_EQ(titles("网络"), 2);
    Connection other(connectionSettings());
    ASSERT_TRUE(ti::attachIndex(other));
    other.execute(Statement("update 文学图书馆 set 书名 = '网络新书' where KX号 = 'KX100005'"));
    EXPECT_EQ(titles("网络"), 3);
    indexed.execute(Statement("update 文学图书馆 set 书名 = '又一本网络' where KX号 = 'KX100006'"));
    EXPECT_EQ(titles("网络"), 4);
    {
        Transaction t(indexed);
        indexed.execute(Statement("update 文学图书馆 set 书名 = '网络撤销' where KX号 = 'KX100007'"));
        EXPECT_EQ(titles("网络"), 5);
    }
    EXPECT_EQ(titles("网络"), 4);
    EXPECT_EQ(titles("学"), 362);
}

TEST_F(IndexedCatalogue, EditsWithoutTheTriggersMakeItStale)
{
    const std::vector<std::string> edits = {
        "update 文学图书馆 set 书名 = '另一个书名' where KX号 = 'KX100000'",
        "update 工业技术图书馆 set 作者 = '另一位' where rowid = 5",
        "delete from 综合性图书馆 where rowid = 7",
        "insert into 航空航天图书馆 (书名) values ('新书')",
        "drop table 航空航天图书馆",
        // Row ids renumbered (as a VACUUM may do): the same texts, other keys.
        "update 文学图书馆 set rowid = rowid + 1000",
        // The same bytes as text instead of a blob: LIKE may find it now.
        "update 综合性图书馆 set 书名 = cast(书名 as text) where KX号 = 'KXBLOB'",
        // Written again with the same text: the index still describes it.
        "update 综合性图书馆 set 书名 = 书名 || '', 作者 = 作者 where rowid < 50",
    };
    const std::vector<bool> stale = {true, true, true, true, true, true, true, false};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(edits[i]);
        ASSERT_EQ(build(), ti::BuildResult::Built);
        ASSERT_EQ(state(), ti::IndexState::Ready);
        Connection other(connectionSettings()); // another program: no triggers
        other.execute(Statement(edits[i]));
        other.close();
        EXPECT_EQ(state(), stale[i] ? ti::IndexState::Stale : ti::IndexState::Ready);
    }
}

// Every edit that could make the index wrong moves its collection's change
// mark (or, for a change of the schema, the schema version) for any
// connection that reads them, whoever made it; the selected flag and the
// other columns move nothing.
TEST_F(IndexedCatalogue, ChangeMarksMoveWithEveryEditTheIndexCouldMiss)
{
    Connection worker(connectionSettings());
    ti::installChangeMarks(worker);
    const int literature = *collectionNumber(kLiterature);
    const int industry = *collectionNumber(kIndustry);
    const int general = *collectionNumber(kGeneral);
    const int space = *collectionNumber("航空航天图书馆");
    const struct {
        const char *sql;
        std::vector<int> moved; // the collections whose marks move; all of them for the schema
    } edits[] = {
        {"update 文学图书馆 set 书名 = '另一个书名' where KX号 = 'KX100000'", {literature}},
        {"update 工业技术图书馆 set 作者 = '另一位' where rowid = 5", {industry}},
        {"delete from 综合性图书馆 where rowid = 7", {general}},
        {"insert into 航空航天图书馆 (书名) values ('新书')", {space}},
        {"insert or replace into 文学图书馆 (rowid, 书名) values (3, '同一行号')", {literature}},
        {"update 文学图书馆 set rowid = rowid + 1000 where rowid = 4", {literature}},
        {"update 工业技术图书馆 set _rowid_ = _rowid_ + 1000 where rowid = 8", {industry}},
        {"update 综合性图书馆 set oid = oid + 1000 where rowid = 9", {general}},
        {"update 文学图书馆 set 选中标志 = '1'", {}},
        {"update 工业技术图书馆 set KX号 = 'KX0', 出版日期 = '2001' where rowid = 5", {}},
        {"vacuum", {0}},
        {"drop table 航空航天图书馆", {0}},
    };
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.sql);
        const auto before = ti::readChangeMarks(worker);
        ASSERT_TRUE(before.has_value());
        Connection other(connectionSettings()); // another program, knowing nothing of the index
        other.executeScript(edit.sql);
        other.close();
        const auto after = ti::readChangeMarks(worker);
        ASSERT_TRUE(after.has_value());
        for (const Collection &c : collections()) {
            const bool moved = std::find(edit.moved.begin(), edit.moved.end(), 0) != edit.moved.end() ||
                               std::find(edit.moved.begin(), edit.moved.end(), c.number) != edit.moved.end();
            EXPECT_EQ(ti::unchangedSince(*before, *after, c.number), !moved) << c.table;
        }
    }
}

// The marks are put in once and stay; a catalogue whose triggers were
// dropped or altered reads as carrying none until they are put back; the
// check and the build read them with the books.
TEST_F(IndexedCatalogue, ChangeMarksArePutInOnceAndReadWithTheBooks)
{
    Connection worker(connectionSettings());
    EXPECT_FALSE(ti::readChangeMarks(worker).has_value());
    ti::installChangeMarks(worker);
    const auto installed = ti::readChangeMarks(worker);
    ASSERT_TRUE(installed.has_value());
    ti::installChangeMarks(worker);
    EXPECT_EQ(ti::readChangeMarks(worker), installed); // nothing written the second time

    for (const char *sql : {"drop trigger text_index_mark_delete_3",
                            "drop trigger text_index_mark_update_5; create trigger text_index_mark_update_5 after "
                            "update of 书名 on 工业技术图书馆 begin select 1; end",
                            "delete from text_index_changes where collection = 2",
                            "update text_index_changes set mark = null where collection = 4"}) {
        SCOPED_TRACE(sql);
        Connection other(connectionSettings());
        other.executeScript(sql);
        other.close();
        EXPECT_FALSE(ti::readChangeMarks(worker).has_value());
        ti::installChangeMarks(worker);
        EXPECT_TRUE(ti::readChangeMarks(worker).has_value());
    }

    std::optional<ti::ChangeMarks> built;
    ASSERT_EQ(ti::buildIndex(worker, {}, &built), ti::BuildResult::Built);
    std::optional<ti::ChangeMarks> checked;
    EXPECT_EQ(ti::checkIndex(worker, &checked), ti::IndexState::Ready);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built, checked);
    EXPECT_EQ(checked, ti::readChangeMarks(worker));
}

TEST_F(IndexedCatalogue, RowIdsRenumberedOnAnIndexedConnectionMakeItStale)
{
    buildAndAttach();
    // No trigger follows a change of the row id alone; the fingerprint does.
    indexed.execute(Statement("update 工业技术图书馆 set rowid = rowid + 1000 where rowid = 2"));
    EXPECT_EQ(state(), ti::IndexState::Stale);
}

TEST_F(IndexedCatalogue, AnotherCatalogueUnderTheSameNameMakesItStale)
{
    ASSERT_EQ(build(), ti::BuildResult::Built);
    std::filesystem::create_directory(dir / "other");
    {
        test::TestCatalogue other({.directory = dir / "other"});
        add(other.connection(), kLiterature, {.title = "别的目录"s, .author = "别人"s});
    }
    std::filesystem::rename(dir / "other" / "class.mdb", path);
    EXPECT_EQ(state(), ti::IndexState::Stale);
}

TEST_F(IndexedCatalogue, RowIdsTheIndexCannotKeyAreNeverTakenForIndexed)
{
    buildAndAttach();
    indexed.execute(Statement("insert into 文学图书馆 (rowid, 书名) values (4294967296, '网络')"));
    EXPECT_EQ(state(), ti::IndexState::Stale);
    // Such a catalogue is not indexed at all, and the index file stays.
    ti::detachIndex(indexed);
    EXPECT_THROW(build(), DbError);
    EXPECT_TRUE(std::filesystem::exists(ti::indexPathFor(path)));
    EXPECT_EQ(state(), ti::IndexState::Stale);
}

TEST_F(IndexedCatalogue, BuildsIntoATemporaryFileAndRenamesItWhenComplete)
{
    const auto index = ti::indexPathFor(path);
    EXPECT_EQ(index, dir / "class.mdb.search");
    EXPECT_EQ(state(), ti::IndexState::Missing);
    EXPECT_FALSE(ti::attachIndex(indexed));

    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    std::vector<ti::IndexState> statesWhileBuilding;
    ti::BuildControl control;
    control.progress = [&](std::int64_t done, std::int64_t total) {
        calls.emplace_back(done, total);
        statesWhileBuilding.push_back(state());
    };
    ASSERT_EQ(build(control), ti::BuildResult::Built);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(std::int64_t(0), std::int64_t(edgeBooks().size() + 601)));
    EXPECT_EQ(calls.back(), std::make_pair(calls.front().second, calls.front().second));
    for (const ti::IndexState s : statesWhileBuilding)
        EXPECT_EQ(s, ti::IndexState::Missing);
    EXPECT_EQ(state(), ti::IndexState::Ready);
    EXPECT_TRUE(ti::attachIndex(indexed));
    EXPECT_TRUE(ti::hasIndex(indexed));
    ti::detachIndex(indexed);
    EXPECT_FALSE(ti::hasIndex(indexed));

    // Nothing but the catalogue and the index is left in the directory.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"class.mdb", "class.mdb-shm", "class.mdb-wal", "class.mdb.search"}));
}

// A build that died (killed, or the machine stopped) leaves its unlocked
// temporary file, perhaps with the engine's files beside it: the next build
// removes them.
TEST_F(IndexedCatalogue, ABuildRemovesWhatABuildThatDiedLeft)
{
    const std::filesystem::path left = dir / "class.mdb.search.part-abcdef123456";
    test::writeBytes(left, std::string(8192, 'x'));
    test::writeBytes(left.string() + "-wal", "x");
    test::writeBytes(left.string() + "-shm", "x");
    ASSERT_EQ(build(), ti::BuildResult::Built);
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    EXPECT_EQ(state(), ti::IndexState::Ready);
}

TEST_F(IndexedCatalogue, ACancelledBuildLeavesNothingBehind)
{
    // More books than the build checks its flag after.
    {
        Connection c(connectionSettings());
        Transaction t(c);
        for (int n = 0; n < 3000; ++n)
            add(c, kIndustry, {.title = generatedTitle(n), .author = "作者"s});
        t.commit();
    }
    std::atomic<bool> cancel{false};
    ti::BuildControl control;
    control.cancel = &cancel;
    control.progress = [&](std::int64_t, std::int64_t) { cancel = true; };
    EXPECT_EQ(build(control), ti::BuildResult::Cancelled);
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("search"), std::string::npos) << entry.path();
    EXPECT_EQ(state(), ti::IndexState::Missing);
}

TEST_F(IndexedCatalogue, ADamagedIndexFileIsStaleAndReplaced)
{
    test::writeBytes(ti::indexPathFor(path), std::string(8192, 'x'));
    EXPECT_EQ(state(), ti::IndexState::Stale);
    EXPECT_FALSE(ti::attachIndex(indexed));
    EXPECT_EQ(build(), ti::BuildResult::Built);
    EXPECT_EQ(state(), ti::IndexState::Ready);
}

TEST_F(IndexedCatalogue, AnIndexInUseIsNotReplaced)
{
    buildAndAttach();
    indexed.execute(Statement("update 文学图书馆 set 书名 = '改过' where KX号 = 'KX100000'"));
    EXPECT_EQ(build(), ti::BuildResult::InUse);
    // The index in use is untouched and still answers.
    EXPECT_EQ(compareWithScan(indexed, "改过"), 1);
    ti::detachIndex(indexed);
    EXPECT_EQ(build(), ti::BuildResult::Built);
    ASSERT_TRUE(ti::attachIndex(indexed));
    EXPECT_EQ(compareWithScan(indexed, "改过"), 1);
}

TEST_F(IndexedCatalogue, AnIndexDeletedWhileOpenIsReplacedWithoutSharingItsLog)
{
    buildAndAttach();
    indexed.execute(Statement("update 文学图书馆 set 书名 = '旧的' where KX号 = 'KX100000'"));
    std::filesystem::remove(ti::indexPathFor(path));
    EXPECT_EQ(state(), ti::IndexState::Missing);
    // The connection still holding the deleted index goes on writing to it.
    indexed.execute(Statement("update 文学图书馆 set 书名 = '改过' where KX号 = 'KX100000'"));
    indexed.execute(Statement("delete from 工业技术图书馆 where rowid % 3 = 0"));
    indexed.execute(Statement("update 综合性图书馆 set 作者 = 书名"));

    // A new index starts with a log of its own (the deleted one's is left
    // behind under the shared names), which the connection holding the
    // deleted index leaves alone when it lets go.
    ASSERT_EQ(build(), ti::BuildResult::Built);
    Connection other(connectionSettings());
    ASSERT_TRUE(ti::attachIndex(other));
    other.execute(Statement("update 文学图书馆 set 书名 = '新的' where KX号 = 'KX100001'"));
    ti::detachIndex(indexed);
    indexed.close();
    EXPECT_EQ(state(), ti::IndexState::Ready);
    Connection fresh(connectionSettings());
    ASSERT_TRUE(ti::attachIndex(fresh));
    EXPECT_EQ(compareWithScan(fresh, "新的"), 1);
    EXPECT_EQ(compareWithScan(fresh, "改过"), 1);
    EXPECT_EQ(compareWithScan(fresh, "旧的"), 0);
}

TEST_F(IndexedCatalogue, AnIndexFileOutOfWalModeIsNotTakenUp)
{
    ASSERT_EQ(build(), ti::BuildResult::Built);
    // What a build does to the old file before it replaces it.
    {
        Connection c(withRollbackJournal(sqliteFile(ti::indexPathFor(path))));
        c.open();
    }
    EXPECT_EQ(state(), ti::IndexState::Stale);
    EXPECT_FALSE(ti::attachIndex(indexed));
}

TEST(TextIndex, AnAccessCatalogueHasNone)
{
    test::TempDir dir;
    const auto copy = dir / "class.mdb";
    std::filesystem::copy_file(test::fixture("access/catalogue.mdb"), copy);
    Connection c(sqliteFile(copy, ""));
    EXPECT_FALSE(ti::attachIndex(c));
    EXPECT_THROW(ti::checkIndex(c), DbError);
    EXPECT_THROW(ti::buildIndex(c), DbError);
}
