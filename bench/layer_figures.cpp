// The database layer against SQLite's C API: the same statements, ours
// through Connection and Query, raw through a connection of its own with
// statements prepared once and stepped directly. The two take turns run by
// run, so that a busy moment of the machine falls on both alike.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"

#include "browse/book_list_statement.h"
#include "catalogue/collections.h"
#include "catalogue/schema.h"
#include "selection/interval_counter.h"
#include "selection/selection_ops.h"

#include <algorithm>
#include <climits>
#include <iostream>

namespace tavrin::bench {
namespace {

std::vector<double> halved(std::vector<double> values)
{
    for (double &v : values)
        v /= 2;
    return values;
}

} // namespace

void runLayerFigures(const BenchContext &context, Report &report)
{
    db::Connection connection(catalogueDatabase(context.catalogue, context.password));
    connection.open();
    RawDatabase raw(context.catalogue);
    const CollectionFlagsSnapshot flags = snapshotFlags(raw);
    const RunPlan &plan = context.plan;

    const CategoryScope &scope = context.level2;
    const db::Statement list = *categoryListStatement(scope, FlagFilter::All, db::Engine::Sqlite);
    const std::vector<RawValue> listValues = rawValues(list.params);
    const std::vector<RawValue> scopeValues = rawValues(scopeCondition(scope, db::Engine::Sqlite).params);

    // ---- the first page of the category: exact count and 20 rows
    db::Query query(connection);
    int records = 0;
    RowsRead oursPage;
    RawStatement rawCount = raw.prepare(countSql(scope));
    RawStatement rawFirstPage = raw.prepare(pageSql(list, 0));
    std::int64_t rawRecords = 0;
    RowsRead rawPage;
    const PairedTimes first = measurePaired(
        plan,
        [&] {
            query.setStatement(list);
            query.open();
            records = query.recordCount();
            query.first();
            oursPage = readRows(query, kPageSize);
        },
        [&] {
            rawRecords = rawCount.bind(scopeValues).scalar();
            rawPage = rawFirstPage.bind(listValues).readRows();
        });
    require(records == rawRecords && oursPage.rows == rawPage.rows,
            "layer-category-first-page: ours and raw SQLite read different results");
    require(records >= kPageSize, "the catalogue is too small for the figures: " + scope.classNo + " holds " +
                                      std::to_string(records) + " books (give --books 1000 or more)");
    std::cerr << "  " << scope.table << " " << scope.classNo << ": " << records << " books" << std::endl;
    report.add({"layer-category-first-page", median(first.ours), median(first.raw)});

    // ---- a page far into the open result
    const int far = std::min(kFarRecord, std::max(0, (records - 1) / kPageSize * kPageSize));
    if (far != kFarRecord)
        std::cerr << "  the category is small: the far page starts at record " << far << std::endl;
    RowsRead oursFar;
    RawStatement rawFarPage = raw.prepare(pageSql(list, far));
    RowsRead rawFar;
    const PairedTimes farPage = measurePaired(
        plan,
        [&] {
            query.moveTo(far);
            oursFar = readRows(query, kPageSize);
        },
        [&] { rawFar = rawFarPage.bind(listValues).readRows(); });
    require(oursFar.rows == rawFar.rows, "layer-page-20000: ours and raw SQLite read different numbers of rows");
    report.add({"layer-page-20000", median(farPage.ours), median(farPage.raw)});

    // ---- the nine default interval counts of the category
    IntervalCountRequest request;
    request.generation = 1;
    request.scope = scope;
    request.intervals = defaultIntervalItems();
    IntervalCount counted;
    RawStatement rawGrouped = raw.prepare(intervalCountSql(scope));
    RawStatement rawName = raw.prepare("select 分类名称 from 分类表 where 分类号 = ?");
    std::int64_t rawTotal = 0;
    std::vector<std::int64_t> rawCounts;
    const PairedTimes counts = measurePaired(
        plan, [&] { counted = countIntervals(connection, request); },
        [&] {
            rawTotal = rawIntervalCounts(rawGrouped, scopeValues, request.intervals, &rawCounts);
            rawName.bind({scope.classNo}).readRows();
        });
    require(counted.total == rawTotal && counted.counts.size() == 9 &&
                std::equal(counted.counts.begin(), counted.counts.end(), rawCounts.begin(), rawCounts.end()),
            "layer-interval-counts: ours and raw SQLite counted differently (or not nine intervals)");
    report.add({"layer-interval-counts", median(counts.ours), median(counts.raw)});

    // ---- one book selected and released: two durable transactions
    query.first();
    const std::string bookNumber = query.text(schema::kBookNumber);
    const std::string classNumber = query.text(schema::kClassNumber);
    RawStatement rawSelect = raw.prepare(bookUpdateSql(scope.table, true));
    RawStatement rawRelease = raw.prepare(bookUpdateSql(scope.table, false));
    RawStatement rawFlag = raw.prepare(flagUpdateSql());
    // Each run selects and releases, so that the next one finds the book as
    // it was; the figure is per transaction.
    const PairedTimes update = measurePaired(
        plan,
        [&] {
            const auto selected = setBookSelected(connection, scope.table, bookNumber, classNumber, true).count();
            const auto released = setBookSelected(connection, scope.table, bookNumber, classNumber, false).count();
            require(selected == 1 && released == 1, "layer-update: the book did not change");
        },
        [&] {
            std::int64_t selected = 0;
            std::int64_t released = 0;
            raw.transaction([&] {
                selected = rawSelect.bind({bookNumber, classNumber}).run();
                rawFlag.bind({scope.table}).run();
            });
            raw.transaction([&] {
                released = rawRelease.bind({bookNumber, classNumber}).run();
                rawFlag.bind({scope.table}).run();
            });
            require(selected == 1 && released == 1, "layer-update: the book did not change (raw)");
        });
    restoreFlags(raw, flags);
    report.add({"layer-update", median(halved(update.ours)), median(halved(update.raw))});

    // ---- a title search over every collection, all rows read
    const std::string pattern = std::string("%") + kTitleWord + "%";
    std::vector<std::string> searchSql;
    for (const Collection &c : collections())
        searchSql.push_back("select * from " + quoteTable(c.table) + " where " + schema::kTitle + " like ?");
    RowsRead oursFound;
    std::vector<RawStatement> rawSearches;
    for (const std::string &sql : searchSql)
        rawSearches.push_back(raw.prepare(sql));
    RowsRead rawFound;
    const PairedTimes search = measurePaired(
        plan,
        [&] {
            oursFound = {};
            for (const std::string &sql : searchSql) {
                query.setStatement(db::Statement(sql, {pattern}));
                query.open();
                const RowsRead read = readRows(query, INT_MAX);
                oursFound.rows += read.rows;
                oursFound.bytes += read.bytes;
            }
            query.close();
        },
        [&] {
            rawFound = {};
            for (RawStatement &statement : rawSearches) {
                const RowsRead read = statement.bind({pattern}).readRows();
                rawFound.rows += read.rows;
                rawFound.bytes += read.bytes;
            }
        });
    require(oursFound.rows > 0 && oursFound.rows == rawFound.rows && oursFound.bytes == rawFound.bytes,
            "layer-title-search: ours and raw SQLite found different books (or none)");
    std::cerr << "  title search '" << kTitleWord << "': " << oursFound.rows << " books" << std::endl;
    report.add({"layer-title-search", median(search.ours), median(search.raw)});
}

} // namespace tavrin::bench
