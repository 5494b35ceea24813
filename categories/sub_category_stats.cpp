#include "categories/sub_category_stats.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"

#include "catalogue/schema.h"

#include <charconv>

namespace tavrin {
namespace {

constexpr const char *kStatementFailed = "insert出错\n";

// Characters, not bytes: a Chinese character in a class number counts once.
std::int32_t characterCount(std::string_view utf8)
{
    std::int32_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

tagCTGData record(std::string name, std::string classNo)
{
    tagCTGData r;
    r.codeLength = characterCount(classNo);
    r.classNo = std::move(classNo);
    r.name = std::move(name);
    return r;
}

std::optional<int> parseLevel(std::string_view text)
{
    int level = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return level;
}

// The statistics error record of a book whose year cannot be read: written
// whole, so that two writers never mix their pieces.
void writeUnreadableBook(const Logs &logs, std::string_view classNo)
{
    std::string record = "\r\n";
    record += classNo;
    record += " || ";
    record += " || ";
    record += "0";
    AppendToFile(logs.statisticsErrorLogPath(), record);
}

} // namespace

int statsInterval(std::int64_t year)
{
    if (year < 1990)
        return 0;
    if (year <= 1994)
        return 1;
    if (year <= 1999)
        return 2;
    if (year >= 2005)
        return 8;
    return static_cast<int>(year - 2000) + 3;
}

const std::array<const char *, kStatsIntervals> &statsIntervalCaptions()
{
    static const std::array<const char *, kStatsIntervals> captions = {
        "1990年前", "1990-1994", "1995-1999", "2000", "2001", "2002", "2003", "2004", "2005年后"};
    return captions;
}

std::optional<StatsRequest> statsRequestFor(const CategoryScope &scope)
{
    if (!scope.hasBooks() || scope.table.empty())
        return std::nullopt;
    const auto level = parseLevel(scope.level);
    if (!level)
        return std::nullopt;
    StatsRequest request;
    request.table = scope.table;
    request.classNo = scope.classNo;
    request.withOther = scope.childCount > 0;
    request.level = request.withOther ? *level + 1 : *level;
    request.books = scope;
    return request;
}

std::optional<CategoryScope> categoryScopeOf(db::Connection &catalogue, const std::string &table,
                                             const std::string &classNo)
{
    db::Query query(catalogue);
    CategoryScope scope;
    scope.table = table;
    scope.classNo = classNo;
    const db::Engine engine = catalogue.engine();
    query.setStatement(db::Statement("select 级别 from 分类表 where 图书馆代码 = ? and " +
                                         db::equalsIgnoringCase(engine, "分类号") + " order by " +
                                         std::string(db::rowIdColumn()),
                                     {table, classNo}));
    query.open();
    if (query.recordCount() > 0) {
        scope.level = query.text(schema::kLevel);
    } else {
        // A collection's own prefix names the collection node even when
        // 分类表 has no row for it.
        query.setStatement(db::Statement("select 1 from 图书馆表 where 图书馆代码 = ? and 分类号 = ?", {table, classNo}));
        query.open();
        if (query.recordCount() == 0)
            return std::nullopt;
        scope.level = "1";
    }
    query.setStatement(db::Statement(
        "select count(*) as n from 分类表 where 图书馆代码 = ? and 包含于 = ? and not " +
            db::equalsIgnoringCase(engine, "分类号"),
        {table, classNo, classNo}));
    query.open();
    scope.childCount = static_cast<int>(query.integer("n"));
    return scope;
}

db::Statement statsCategoryStatement(const StatsRequest &request, db::Engine engine)
{
    const std::string containing =
        request.withOther ? std::string("包含于 = ?") : db::equalsIgnoringCase(engine, "分类号");
    return db::Statement("select 分类号, 分类名称 from 分类表 where 图书馆代码 = ? and 级别 = ? and " + containing +
                             " order by " + std::string(db::rowIdColumn()),
                         {request.table, std::to_string(request.level), request.classNo});
}

db::Statement statsBookStatement(const CategoryScope &books, db::Engine engine)
{
    const Condition where = scopeCondition(books, engine);
    const std::string year = db::wholeNumberOrNull(engine, "出版日期范围");
    return db::Statement("select 分类号, " + year + ", count(*) from " + quoteTable(books.table) + " " +
                             whereClause(where) + " group by 分类号, 出版日期范围",
                         where.params);
}

StatsResult SearchChild(db::Connection &catalogue, const StatsRequest &request, const Logs &logs)
{
    StatsResult result;
    try {
        catalogue.open();
    } catch (const std::exception &e) {
        // The statements below try the connection again and log their own failure.
        logs.WriteLog(std::string("Open Database failer: ") + e.what() + "\n");
    }

    // The categories, in the order 分类表 keeps them.
    try {
        const db::Statement statement = statsCategoryStatement(request, catalogue.engine());
        db::Prepared categories(catalogue, statement.sql);
        categories.bindAll(statement.params);
        while (categories.step())
            result.rows.push_back(record(std::string(categories.text(1)), std::string(categories.text(0))));
    } catch (const std::exception &e) {
        logs.WriteLog(kStatementFailed);
        result.rows.clear();
        result.failure = e.what();
        return result;
    }
    if (result.rows.empty()) {
        result.message = kNoCategoriesMessage;
        return result;
    }
    if (request.withOther)
        result.rows.push_back(record(kOtherCategoryName, request.classNo));

    // The books, one group per class number and year; each group counts for
    // the first record whose class number begins its own.
    std::vector<tagCTGData> counted = result.rows;
    try {
        const db::Statement books = statsBookStatement(request.books, catalogue.engine());
        db::Prepared groups(catalogue, books.sql);
        groups.bindAll(books.params);
        constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);
        std::string lastClassNo;
        std::size_t lastMatch = kNoMatch;
        bool first = true;
        while (groups.step()) {
            const std::string_view classNo = groups.text(0);
            const std::int64_t n = groups.integer(2);
            if (groups.isNull(1)) {
                for (std::int64_t i = 0; i < n; ++i)
                    writeUnreadableBook(logs, classNo);
                result.unreadableBooks += n;
                continue;
            }
            if (first || classNo != lastClassNo) {
                lastClassNo = classNo;
                first = false;
                lastMatch = kNoMatch;
                for (std::size_t r = 0; r < counted.size(); ++r) {
                    if (classNumberBeginsWith(classNo, counted[r].classNo)) {
                        lastMatch = r;
                        break;
                    }
                }
            }
            if (lastMatch == kNoMatch)
                continue; // a book no record claims is not counted
            tagCTGData &r = counted[lastMatch];
            r.counts[static_cast<std::size_t>(statsInterval(groups.integer(1)))] += static_cast<std::int32_t>(n);
            r.total += static_cast<std::int32_t>(n);
        }
    } catch (const std::exception &e) {
        logs.WriteLog(kStatementFailed);
        result.rows.clear();
        result.failure = e.what();
        return result;
    }
    result.rows = std::move(counted);
    return result;
}

std::vector<std::vector<std::string>> statsTable(const std::vector<tagCTGData> &rows)
{
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> header = {"名称", "分类号"};
    for (const char *caption : statsIntervalCaptions())
        header.emplace_back(caption);
    header.emplace_back("总计");
    lines.push_back(std::move(header));

    std::array<std::int64_t, kStatsIntervals> sums{};
    std::int64_t total = 0;
    for (const tagCTGData &r : rows) {
        std::vector<std::string> line = {r.name, r.classNo};
        for (std::size_t i = 0; i < r.counts.size(); ++i) {
            line.push_back(std::to_string(r.counts[i]));
            sums[i] += r.counts[i];
        }
        line.push_back(std::to_string(r.total));
        total += r.total;
        lines.push_back(std::move(line));
    }
    std::vector<std::string> last = {kTotalRowName, ""};
    for (const std::int64_t s : sums)
        last.push_back(std::to_string(s));
    last.push_back(std::to_string(total));
    lines.push_back(std::move(last));
    return lines;
}

std::string tabSeparated(const std::vector<std::vector<std::string>> &lines, std::string_view lineEnd)
{
    std::string text;
    for (const auto &line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i)
                text += '\t';
            // A tab or line break inside a name would shift the columns.
            for (const char c : line[i])
                text += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
        }
        text += lineEnd;
    }
    return text;
}

} // namespace tavrin
