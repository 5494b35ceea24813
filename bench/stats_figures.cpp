// Sub-category statistics of a large category: TP3 of the largest
// collection (40,000 books at 1,000,000), given 30 sub-categories for the
// figure. The demo lists 5 level-3 categories under TP3; 25 more, whose class
// numbers no book has, are put before them in 分类表, so that every book is
// compared with 26 to 30 categories before its own takes it. The extra rows
// are removed again afterwards.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"

#include "categories/sub_category_stats.h"

#include <iostream>

namespace tavrin::bench {
namespace {

// The figure's total of sub-categories under the scope once the extras are in, so a scope with 5
// real sub-categories gets 25 extras; the stats result is then expected to hold 31 rows, one per
// sub-category plus 其他.
constexpr int kSubCategories = 30;

// The texts of one 分类表 row, kept so that a real sub-category can be deleted and written back after
// the extras.
struct ClassRow {
    std::string classNo, name, level, parent, table;
};

// Puts extra sub-categories before the real ones; returns their class numbers.
std::vector<std::string> addSubCategories(RawDatabase &raw, const CategoryScope &scope)
{
    // Sub-categories sit one level below the scope: a scope of level "2" looks for level "3".
    const std::string level = std::to_string(std::stoi(scope.level) + 1);
    std::vector<ClassRow> real;
    {
        // RawStatement reads numbers and counts; the texts are read here.
        sqlite3_stmt *stmt = nullptr;
        // The real rows are read in row id order, so they are written back in the same order among
        // themselves.
        sqlite3_prepare_v2(raw.handle(),
                           "select 分类号, 分类名称, 级别, 包含于, 图书馆代码 from 分类表 where 图书馆代码 = ?1 and "
                           "级别 = ?2 and 包含于 = ?3 order by rowid",
                           -1, &stmt, nullptr);
        const std::string values[] = {scope.table, level, scope.classNo};
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text(stmt, i + 1, values[i].c_str(), -1, SQLITE_TRANSIENT);
        auto text = [&](int c) { return std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))); };
        while (sqlite3_step(stmt) == SQLITE_ROW)
            real.push_back({text(0), text(1), text(2), text(3), text(4)});
        sqlite3_finalize(stmt);
    }
    // At least one real sub-category must exist, and fewer than kSubCategories, so that at least
    // one extra is always added.
    require(!real.empty() && static_cast<int>(real.size()) < kSubCategories,
            "stats: " + scope.classNo + " has " + std::to_string(real.size()) + " sub-categories");

    std::vector<std::string> extra;
    // The real rows are deleted and inserted again after the extras within one transaction, so the
    // new rows are inserted extras first and the class table is not seen half rebuilt.
    raw.transaction([&] {
        RawStatement remove = raw.prepare("delete from 分类表 where 图书馆代码 = ? and 级别 = ? and 包含于 = ?");
        remove.bind({scope.table, level, scope.classNo}).run();
        RawStatement insert = raw.prepare("insert into 分类表 (分类号, 分类名称, 级别, 包含于, 图书馆代码) values (?, ?, ?, ?, ?)");
        for (int i = 0; i < kSubCategories - static_cast<int>(real.size()); ++i) {
            // TP3Z00, TP3Z01 ...: under TP3, and no book's class number.
            const std::string classNo = scope.classNo + "Z" + (i < 10 ? "0" : "") + std::to_string(i);
            insert.bind({classNo, "测试分类" + std::to_string(i), level, scope.classNo, scope.table}).run();
            extra.push_back(classNo);
        }
        for (const ClassRow &r : real)
            insert.bind({r.classNo, r.name, r.level, r.parent, r.table}).run();
    });
    return extra;
}

// Only the extras are deleted, by class number; the real rows keep the row ids they were given
// when written back.
void removeSubCategories(RawDatabase &raw, const CategoryScope &scope, const std::vector<std::string> &extra)
{
    raw.transaction([&] {
        RawStatement remove = raw.prepare("delete from 分类表 where 图书馆代码 = ? and 分类号 = ?");
        for (const std::string &classNo : extra)
            remove.bind({scope.table, classNo}).run();
    });
}

} // namespace

void runStatsFigures(const BenchContext &context, Report &report)
{
    const CategoryScope &scope = context.level2;
    RawDatabase raw(context.catalogue);
    // The extras are in place before the catalogue connection opens, so every timed run compares
    // books against all 30 sub-categories.
    const std::vector<std::string> extra = addSubCategories(raw, scope);

    db::Connection connection(catalogueDatabase(context.catalogue, context.password));
    connection.open();
    const Logs logs(context.directory / "logs");
    const auto request = statsRequestFor(scope);
    require(request.has_value(), "stats: no request for " + scope.classNo);
    const db::Statement categories = statsCategoryStatement(*request);
    const db::Statement books = statsBookStatement(request->books);
    // The raw side prepares the very statements the stats code builds and binds the same
    // parameters, converted to raw values.
    RawStatement rawCategories = raw.prepare(categories.sql);
    RawStatement rawBooks = raw.prepare(books.sql);
    const std::vector<RawValue> categoryValues = rawValues(categories.params);
    const std::vector<RawValue> bookValues = rawValues(books.params);

    StatsResult result;
    RowsRead rawGroups;
    // The result and the raw groups of the last run are kept for the checks and the report below.
    const PairedTimes times = measurePaired(
        context.plan, [&] { result = SearchChild(connection, *request, logs); },
        [&] {
            rawCategories.bind(categoryValues).readRows();
            rawGroups = rawBooks.bind(bookValues).readRows();
        });
    // The extras go before the checks, so a failed check does not leave them in 分类表.
    removeSubCategories(raw, scope, extra);

    require(result.failure.empty(), "stats: " + result.failure);
    require(result.rows.size() == kSubCategories + 1, "stats: " + std::to_string(result.rows.size()) + " rows");
    std::int64_t counted = 0;
    for (const tagCTGData &r : result.rows)
        counted += r.total;
    // Each book falls in exactly one row, a sub-category or 其他, so the totals must add up to the
    // scope's own book count read through raw SQLite.
    const std::int64_t inScope = raw.prepare(countSql(scope)).bind(rawValues(scopeCondition(scope, db::Engine::Sqlite).params)).scalar();
    require(counted == inScope, "stats: counted " + std::to_string(counted) + " of " + std::to_string(inScope) + " books");
    std::cerr << "  " << scope.table << " " << scope.classNo << ": " << counted << " books, " << kSubCategories
              << " sub-categories and 其他, " << rawGroups.rows << " groups of class number and year" << std::endl;
    report.add({"stats", median(times.ours), median(times.raw)});
}

} // namespace tavrin::bench
