// The text index: how long it takes to build, and how fast it answers the
// search the window runs (title contains a keyword, all 22 collections, the
// exact count and the first screen of rows) beside SQLite's own LIKE scan of
// the same condition in the same run. For each keyword length the figure is
// the worst of a few frequent keywords (each measured alone first), measured
// again in turn with the scan; every keyword must find exactly what the scan
// finds.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"

#include "catalogue/collections.h"
#include "catalogue/schema.h"
#include "textindex/text_index.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace tavrin::bench {
namespace {

namespace ti = textindex;

// How often the build and the check run: each takes seconds or most of one,
// and a few runs give a steady median.
RunPlan fewRuns(const RunPlan &plan, int runs)
{
    return {std::min(plan.warmups, 1), std::min(plan.runs, runs)};
}

struct Found {
    std::int64_t books = 0;
    RowsRead firstScreen;
};

// The search through the index, as the window runs it: every collection in
// search order, its exact count, and rows read until the first screen is full.
Found instantSearch(db::Connection &connection, db::Query &query, const std::string &keyword)
{
    Found found;
    for (const int number : searchOrder()) {
        const auto statement = ti::searchStatement(connection, *collectionTable(number), ti::Field::Title, keyword,
                                                   ti::Match::Contains, FlagFilter::All);
        require(statement.has_value(), "the text index does not answer '" + keyword + "'");
        query.setStatement(*statement);
        query.open();
        found.books += query.recordCount();
        if (found.firstScreen.rows < kPageSize) {
            query.first();
            const RowsRead read = readRows(query, kPageSize - static_cast<int>(found.firstScreen.rows));
            found.firstScreen.rows += read.rows;
            found.firstScreen.bytes += read.bytes;
        }
    }
    query.close();
    return found;
}

// A search of another keyword, run between the timed ones: a connection
// keeps the index's last answer until the index changes, and each timed run
// must find its keyword afresh, as when the librarian types a new one.
void forgetLastAnswer(db::Connection &connection, db::Query &query)
{
    query.setStatement(*ti::searchStatement(connection, *collectionTable(searchOrder().front()), ti::Field::Title,
                                            "一二三四", ti::Match::Contains, FlagFilter::All));
    query.open();
    query.close();
}

// SQLite's own scan of the same condition: the count of each collection and
// its first rows until the screen is full.
struct RawScan {
    std::vector<RawStatement> counts;
    std::vector<RawStatement> pages;

    explicit RawScan(RawDatabase &raw)
    {
        for (const int number : searchOrder()) {
            const std::string table = quoteName(*collectionTable(number));
            const std::string where = std::string(" where ") + schema::kTitle + " like ?";
            counts.push_back(raw.prepare("select count(*) from " + table + where));
            pages.push_back(raw.prepare("select * from " + table + where + " limit ?"));
        }
    }

    Found run(const std::string &keyword)
    {
        const std::string pattern = "%" + keyword + "%";
        Found found;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            found.books += counts[i].bind({pattern}).scalar();
            if (found.firstScreen.rows < kPageSize) {
                const RowsRead read = pages[i].bind({pattern, kPageSize - found.firstScreen.rows}).readRows();
                found.firstScreen.rows += read.rows;
                found.firstScreen.bytes += read.bytes;
            }
        }
        return found;
    }
};

void runBuildFigures(const BenchContext &context, Report &report)
{
    db::Connection worker(catalogueDatabase(context.catalogue, context.password));
    worker.open();
    const std::vector<double> build = measure(fewRuns(context.plan, 3), [&] {
        require(ti::buildIndex(worker) == ti::BuildResult::Built, "search-index-build: the index was not built");
    });
    report.add({"search-index-build", median(build), std::nullopt});
    std::error_code ec;
    std::cerr << "  index file " << std::filesystem::file_size(ti::indexPathFor(context.catalogue), ec) / 1000000
              << " MB" << std::endl;

    // Not a target: what the check before every use costs, off the window thread.
    ti::IndexState state = ti::IndexState::Missing;
    const std::vector<double> check =
        measure(fewRuns(context.plan, 3), [&] { state = ti::checkIndex(worker); });
    require(state == ti::IndexState::Ready, "search-index-check: the index just built is not ready");
    report.add({"search-index-check", median(check), std::nullopt});
}

} // namespace

// Frequent keywords of the demo titles: characters in a fifth to a quarter of
// all titles, words and phrases in a few percent.
const std::vector<std::vector<std::string>> &instantKeywordsByLength()
{
    static const std::vector<std::vector<std::string>> keywords = {
        {"学", "论", "版", "第", "理"},
        {"（第", "教程", "原理", "基础", "教学"},
        {"参考书", "教学参", "第5版", "（第5", "学参考"},
    };
    return keywords;
}

void runSearchIndexFigures(const BenchContext &context, Report &report)
{
    runBuildFigures(context, report);

    db::Connection connection(catalogueDatabase(context.catalogue, context.password));
    require(ti::attachIndex(connection), "the text index cannot be attached");
    db::Query query(connection);
    RawDatabase raw(context.catalogue);
    RawScan scan(raw);

    for (std::size_t length = 1; length <= instantKeywordsByLength().size(); ++length) {
        std::string worst;
        double worstMs = -1;
        for (const std::string &keyword : instantKeywordsByLength()[length - 1]) {
            Found found;
            const double ms = median(measure(
                context.plan, [&] { found = instantSearch(connection, query, keyword); },
                [&] { forgetLastAnswer(connection, query); }));
            const Found scanned = scan.run(keyword);
            require(found.books == scanned.books && found.firstScreen.rows == scanned.firstScreen.rows &&
                        found.firstScreen.bytes == scanned.firstScreen.bytes,
                    "search-instant: the index and the scan found different books for '" + keyword + "'");
            std::cerr << "  '" << keyword << "': " << found.books << " books, " << formatNumber(ms) << " ms"
                      << std::endl;
            if (ms > worstMs) {
                worstMs = ms;
                worst = keyword;
            }
        }
        // The worst keyword through the index and through the scan, run by
        // run in turn, so that both meet the same moments of the machine.
        Found viaIndex;
        Found viaScan;
        const PairedTimes paired = measurePaired(
            context.plan, [&] { viaIndex = instantSearch(connection, query, worst); },
            [&] { viaScan = scan.run(worst); }, [&] { forgetLastAnswer(connection, query); });
        require(viaIndex.books == viaScan.books, "search-instant: the index and the scan counted differently");
        std::cerr << "  worst of " << length << " character(s): '" << worst << "'" << std::endl;
        report.add({"search-instant-" + std::to_string(length), median(paired.ours), median(paired.raw)});
    }
}

} // namespace tavrin::bench
