// The gram index of a catalogue on a server: its searches list what the
// catalogue file's scan lists for the same catalogue, book for book and in
// the same order, for every keyword and condition; the server's triggers
// keep it in step with every kind of change to the books (and a change of a
// selected flag leaves it untouched); a collection whose triggers are gone
// is scanned until search-index's rebuild puts them back.

#include "search/index_keeper.h"
#include "search/search_batch.h"
#include "search/search_index.h"
#include "selection/selection_ops.h"
#include "tests/search/search_books.h"
#include "tests/server/engine_catalogue.h"
#include "textindex/server_grams.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <set>

using namespace tavrin;
using namespace tavrin::search;
using namespace tavrin::test;
using namespace std::string_literals;
namespace ti = tavrin::textindex;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kIndustry = "工业技术图书馆";

// Thirty-three characters: a keyword after them stands beyond the positions
// the index tells apart.
const std::string kLongStart = "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥天";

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
        {kIndustry, "E08", "Σοφία and σοφία"s, "Ἀριστοτέλης"s},
        {kLiterature, "E09", "Война и мир"s, "Лев Толстой"s, "1"s},
        {kLiterature, "E10", "表情😀符号"s, "🐍"s},
        {kLiterature, "E11", "café précomposé"s, "Cafe\u0301"s},
        {kIndustry, "E12", "e\u0301cole combinée"s, "Émile"s, std::nullopt},
        {kLiterature, "E13", std::nullopt, "无名氏"s},
        {kLiterature, "E14", ""s, ""s, ""s},
        {kLiterature, "E15", "他说\"你好\"然后走了"s, "O'Brien"s},
        {kLiterature, "E16", "C:\\路径\\文件"s, "\\"s, "2"s},
        {kLiterature, "E17", "学学学学学学学学"s, "学学"s},
        {kLiterature, "E18", "数据50%完成_率"s, "百分之百"s},
        // Every pair of "abcd" and of "网络编程", never all in a row.
        {kLiterature, "E19", "abc-bcd 网络络编编程"s, "ab bc cd"s},
        // The keywords beyond the positions told, once whole, once in pieces.
        {kLiterature, "E20", kLongStart + "网络编程ABCD"s, kLongStart + "abcd"s},
        {kIndustry, "E21", kLongStart + "网络络编编程abc bcd"s, kLongStart + "ab-bc-cd"s},
        // Near the end of the told positions: 网络编程 starting at 28 and 29.
        {kLiterature, "E22", kLongStart.substr(0, 28 * 3) + "网络编程"s, "A"s},
        {kIndustry, "E23", kLongStart.substr(0, 29 * 3) + "网络编程"s, "a"s, "1"s},
    };
    return books;
}

std::string generatedTitle(int n)
{
    static const char *const words[] = {"教学", "参考", "原理", "学", "理论", "与", "实践", "基础"};
    std::string title;
    for (int k = 0; k < 4; ++k)
        title += words[(n * 7 + k * 3 + n / 5) % 8];
    return title + "（第" + std::to_string(n % 9) + "版）";
}

// The edge books, and enough generated ones that a collection spans several
// blocks of row ids; two books under row ids far from the others.
void addBooks(TestCatalogue &cat)
{
    db::Transaction t(cat.connection());
    cat.addBooks(edgeBooks());
    for (int n = 0; n < 2600; ++n)
        cat.addBook({n % 3 ? kLiterature : kIndustry, "G" + std::to_string(n), generatedTitle(n),
                     n % 4 ? "作者" + std::to_string(n % 13) : "学者"s, n % 5 ? "0"s : "1"s});
    cat.connection().executeScript("update 文学图书馆 set rowid = -3000 where KX号 = 'E02';"
                                   "update 工业技术图书馆 set rowid = 1099511627777 where KX号 = 'E05'");
    t.commit();
}

// The characters of valid UTF-8 text.
std::vector<std::string> characters(const std::string &text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Every piece of one to five characters of every edge title and author, as
// it stands and with its ASCII letters in upper case, with the collection
// and field it comes from.
std::set<std::tuple<std::string, SearchField, std::string>> pieces()
{
    std::set<std::tuple<std::string, SearchField, std::string>> out;
    for (const Book &b : edgeBooks())
        for (const auto field : {SearchField::Title, SearchField::Author}) {
            const auto &text = field == SearchField::Title ? b.title : b.author;
            if (!text)
                continue;
            const auto chars = characters(*text);
            for (std::size_t i = 0; i < chars.size(); ++i)
                for (std::size_t n = 1; n <= 5 && i + n <= chars.size(); ++n) {
                    std::string piece;
                    for (std::size_t k = i; k < i + n; ++k)
                        piece += chars[k];
                    out.emplace(b.table, field, piece);
                    for (char &c : piece)
                        if (c >= 'a' && c <= 'z')
                            c = static_cast<char>(c - 'a' + 'A');
                    out.emplace(b.table, field, piece);
                }
        }
    return out;
}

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

// Whether the server's gram index is to answer the condition.
bool answeredByGrams(const SearchCondition &c)
{
    return c.op == SearchOperator::Contains && (c.filter == FlagFilter::All || c.filter == FlagFilter::Unselected) &&
           ti::answers(c.keyword);
}

std::string describe(const SearchCondition &c)
{
    return "keyword '" + c.keyword + "', scope '" + c.scope + "', field " + std::to_string(int(c.field)) +
           ", operator " + std::to_string(int(c.op)) + ", filter " + std::to_string(int(c.filter));
}

// The gram table, row by row, each row's entries in row id order.
std::vector<std::string> gramRows(db::Connection &server)
{
    db::Prepared rows(server,
                      "select field || ' ' || gram || ' ' || collection || ' ' || block || ' ' || (select "
                      "string_agg(encode(book || places, 'hex'), ',' order by book) from tavrin_grams_entries(books, "
                      "case when length(gram) > 1 then 6 else 2 end)) from tavrin_grams order by field, gram, "
                      "collection, block");
    std::vector<std::string> out;
    while (rows.step())
        out.emplace_back(rows.text(0));
    return out;
}

// Where every row of the gram table is stored and which transaction wrote
// it: the same after a statement that wrote none of them.
std::string gramRowVersions(db::Connection &server)
{
    db::Prepared rows(server, "select string_agg(ctid::text || ':' || xmin::text, ',' order by ctid) from tavrin_grams");
    return rows.step() ? std::string(rows.text(0)) : std::string();
}

class ServerGrams : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_SERVER(); }
};

} // namespace

TEST_F(ServerGrams, ListsWhatTheFileListsForEveryKeywordAndCondition)
{
    TestCatalogue cat;
    addBooks(cat);
    EngineCatalogue server(cat, db::Engine::Postgres);
    ASSERT_EQ(ti::serverGramState(server.connection()), ti::IndexState::Ready);

    // Every piece of the edge texts, in the field and collection it comes from.
    std::size_t found = 0;
    for (const auto &[scope, field, keyword] : pieces()) {
        const SearchCondition condition{scope, field, SearchOperator::Contains, keyword, FlagFilter::All};
        const Listing file = listing(cat.connection(), condition);
        const Listing onServer = listing(server.connection(), condition);
        ASSERT_EQ(onServer.rows, file.rows) << describe(condition);
        EXPECT_EQ(onServer.indexed, answeredByGrams(condition) ? 1 : 0) << describe(condition);
        found += file.rows.size();
    }
    EXPECT_GT(found, 1000u);

    // Keywords that hold no piece of a text or that say more, under every
    // condition over all collections.
    const std::vector<std::string> keywords = {"学",         "学学学",   "网络编程", "abcd",  "ABCD", "网络络编",
                                               "（第3版）",  "ΣΟΦΊΑ",   "ｂ",       "\\",    "\\%",  "%",
                                               "学%版",      "_",       "a_c",      "'",     " ",    "不在书中的词",
                                               "作者1",      "e\u0301"};
    for (const std::string &keyword : keywords)
        for (const auto field : {SearchField::Title, SearchField::Author})
            for (const auto op : {SearchOperator::Contains, SearchOperator::NotContains})
                for (const auto filter : {FlagFilter::All, FlagFilter::Unselected, FlagFilter::Selected}) {
                    const SearchCondition condition{"", field, op, keyword, filter};
                    const Listing file = listing(cat.connection(), condition);
                    const Listing onServer = listing(server.connection(), condition);
                    ASSERT_EQ(onServer.rows, file.rows) << describe(condition);
                    EXPECT_EQ(onServer.failed, file.failed) << describe(condition);
                    EXPECT_EQ(onServer.indexed, answeredByGrams(condition) ? 22 : 0) << describe(condition);
                }
}

TEST_F(ServerGrams, TriggersKeepItInStepWithEveryChangeAndAFlagChangeTouchesNothing)
{
    TestCatalogue cat;
    addBooks(cat);
    EngineCatalogue server(cat, db::Engine::Postgres);
    db::Connection &c = server.connection();
    const auto titled = [&](const std::string &keyword, const std::string &scope = {}) {
        const SearchCondition condition{scope, SearchField::Title, SearchOperator::Contains, keyword, FlagFilter::All};
        const Listing viaGrams = listing(c, condition);
        EXPECT_EQ(viaGrams.scanned, 0) << keyword;
        // The scan of the same snapshot of the books.
        std::vector<std::tuple<std::string, std::int64_t, bool>> scanned;
        for (const std::string &table : searchTables(condition)) {
            const SearchBatch batch = searchCollection(c, table, condition, false);
            EXPECT_FALSE(batch.indexed);
            for (std::size_t i = 0; i < batch.rowids.size(); ++i)
                scanned.emplace_back(table, batch.rowids[i], batch.selected[i]);
        }
        EXPECT_EQ(viaGrams.rows, scanned) << keyword;
        return viaGrams.rows.size();
    };

    // Flags written by the program's writer and by hand change no row of it.
    const std::string before = gramRowVersions(c);
    ASSERT_FALSE(before.empty());
    std::vector<std::int64_t> unselected;
    {
        db::Prepared some(c, "select rowid from 文学图书馆 where 选中标志 = '0' order by rowid limit 5");
        while (some.step())
            unselected.push_back(some.integer(0));
    }
    EXPECT_EQ(setBooksSelected(c, kLiterature, std::span<const std::int64_t>(unselected), true).count(), 5);
    c.execute(db::Statement("update 工业技术图书馆 set 选中标志 = '1'"));
    c.execute(db::Statement("update 工业技术图书馆 set 书名 = 书名, 作者 = 作者 where KX号 = 'E05'"));
    EXPECT_EQ(gramRowVersions(c), before);

    // Books added one at a time and several in one statement, titles and
    // authors changed, emptied and set again, books deleted one and many at
    // a time, a row id changed, a collection emptied at once.
    EXPECT_EQ(titled("新编"), 0u);
    c.execute(db::Statement("insert into 军事图书馆 (书名, 作者, 选中标志, KX号) values (?, ?, '1', 'N1')",
                            {"新编网络战"s, "学者"s}));
    c.execute(db::Statement("insert into 文学图书馆 (书名, 作者, 选中标志, KX号) values ('新编文学', 'x', '0', 'N2'), "
                            "('新编诗歌', null, '0', 'N3'), (null, '新编', '0', 'N4')"));
    EXPECT_EQ(titled("新编"), 3u);
    c.execute(db::Statement("update 文学图书馆 set 书名 = ? where KX号 = 'E01'", {"新编计算机"s}));
    c.execute(db::Statement("update 文学图书馆 set 书名 = null where KX号 = 'N2'"));
    c.execute(db::Statement("update 文学图书馆 set 作者 = 书名, 书名 = 作者 where KX号 = 'N4'"));
    EXPECT_EQ(titled("新编"), 4u);
    EXPECT_EQ(titled("计算机网络"), 0u);
    c.execute(db::Statement("delete from 文学图书馆 where KX号 = 'N3'"));
    c.execute(db::Statement("delete from 文学图书馆 where 书名 like '%参考%' and rowid % 2 = 0"));
    EXPECT_EQ(titled("新编"), 3u);
    c.execute(db::Statement("update 文学图书馆 set rowid = 5000 where KX号 = 'E03'"));
    EXPECT_EQ(titled("学学学", kLiterature), 2u);
    c.execute(db::Statement("truncate 军事图书馆"));
    EXPECT_EQ(titled("新编"), 2u);
    EXPECT_GT(titled("参考"), 100u);

    // What the triggers made is what a build from the books makes.
    const std::vector<std::string> kept = gramRows(c);
    ti::buildServerGrams(c);
    EXPECT_EQ(gramRows(c), kept);
}

TEST_F(ServerGrams, ACollectionWithoutItsTriggersIsScannedUntilTheIndexIsMadeAgain)
{
    TestCatalogue cat;
    addBooks(cat);
    EngineCatalogue server(cat, db::Engine::Postgres);
    db::Connection &c = server.connection();
    const SearchCondition condition{"", SearchField::Title, SearchOperator::Contains, "网络", FlagFilter::All};
    const Listing expected = listing(cat.connection(), condition);
    ASSERT_FALSE(expected.rows.empty());

    // The keeper finds it ready; the search worker takes it up.
    IndexKeeper keeper;
    keeper.setConnectionSettings(server.settings());
    std::optional<IndexReport> report;
    keeper.setHandlers({{}, [&](std::uint64_t, const IndexReport &r) { report = r; }});
    const auto keep = [&] {
        report.reset();
        keeper.keep(1);
        keeper.waitForIdle();
        QCoreApplication::sendPostedEvents(&keeper);
        EXPECT_TRUE(report.has_value());
        return report.value_or(IndexReport{});
    };
    const IndexReport ready = keep();
    EXPECT_EQ(ready.found, ti::IndexState::Ready);
    EXPECT_EQ(ready.outcome, IndexOutcome::Ready);
    EXPECT_TRUE(ready.marks.has_value());

    const struct {
        const char *change;
        ti::IndexState state;
        int scanned;
    } cases[] = {
        {"alter table 文学图书馆 disable trigger tavrin_grams_update", ti::IndexState::Stale, 1},
        {"drop trigger tavrin_grams_insert on 工业技术图书馆", ti::IndexState::Stale, 1},
        {"drop table tavrin_grams cascade", ti::IndexState::Missing, 22},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.change);
        c.executeScript(k.change);
        EXPECT_EQ(ti::serverGramState(c), k.state);
        const IndexReport r = keep();
        EXPECT_EQ(r.found, k.state);
        EXPECT_EQ(r.outcome, IndexOutcome::Failed);
        const Listing found = listing(c, condition);
        EXPECT_EQ(found.rows, expected.rows);
        EXPECT_EQ(found.scanned, k.scanned);
        EXPECT_EQ(found.indexed, 22 - k.scanned);
        ti::buildServerGrams(c);
        EXPECT_EQ(ti::serverGramState(c), ti::IndexState::Ready);
        const Listing rebuilt = listing(c, condition);
        EXPECT_EQ(rebuilt.rows, expected.rows);
        EXPECT_EQ(rebuilt.indexed, 22);
    }
}
