// The catalogue on a PostgreSQL server: the working catalogue pushed into a
// database of its own on the server named by TAVRIN_PG (dropped again at
// the end), and the selections timed there beside libpq's C API running the
// same statements by hand:
//
//   server-tick                   one durable tick (select or release of one
//                                 book by row id) through setBooksSelected
//   server-select-category        the leaf category (about 5,000 books)
//                                 selected through setScopeSelected; its
//                                 release after each run is not timed
//   server-4-clients-ticks-per-s  four processes ticking random books of the
//                                 largest collection for a few seconds: ticks
//                                 per second of the four together
//   server-4-clients-slowest-tick the slowest tick of the median client (ms)
//   server-category-click,        the main window on the server catalogue
//   server-page-jump              (server_window_figures.cpp)
//   server-search-instant-1/2/3   a title search over all collections through
//                                 the server's gram index, as the search
//                                 worker runs it, and the first screen's rows
//                                 read: the worst of the keywords of
//                                 search-instant-*, beside libpq running the
//                                 server's scan of the same condition
//
// Without TAVRIN_PG the group says so and measures nothing.

#include "bench/figures.h"
#include "bench/raw_libpq.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"
#include "core/program_dir.h"
#include "core/settings.h"
#include "db/database.h"
#include "db/dialect.h"
#include "db/pg_connection.h"
#include "db/table_upkeep.h"
#include "catalogue/collections.h"
#include "search/result_rows.h"
#include "search/search_batch.h"
#include "selection/selection_ops.h"
#include "transfer/catalogue_transfer.h"

#include <libpq-fe.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

namespace tavrin::bench {
namespace fs = std::filesystem;
namespace {

constexpr int kClients = 4;
constexpr int kClientSeconds = 5;


std::string quotedName(std::string_view name) { return db::quoteIdentifier(name); }

// The statements the server's writer of selections runs, written out for
// libpq: lock the rows that change in row id order, write them, then the
// collection's flag where it is not yet set, in one transaction; a conflict
// runs it all again.
std::string changing(bool select) { return select ? "(\"选中标志\" is null or \"选中标志\" <> '1')" : "\"选中标志\" = '1'"; }

void rawWrite(RawServer &raw, const std::string &table, const std::string &chosenSql,
              const std::vector<std::string> &chosenValues, bool select)
{
    for (int attempt = 1;; ++attempt) {
        bool conflict = false;
        raw.exec("begin");
        const int locked = raw.exec("select rowid, \"选中标志\" from " + quotedName(table) + " where (" + chosenSql +
                                        ") and " + changing(select) + " order by rowid for update",
                                    chosenValues, &conflict);
        if (!conflict && locked > 0)
            raw.exec("update " + quotedName(table) + " set \"选中标志\" = '" + (select ? "1" : "0") + "' where (" +
                         chosenSql + ") and " + changing(select) + " returning rowid",
                     chosenValues, &conflict);
        if (!conflict)
            raw.exec("select rowid, \"选择标志\" from \"图书馆表\" where \"图书馆代码\" = $1 and \"选择标志\" is "
                     "distinct from '1' for update",
                     {table}, &conflict);
        if (!conflict)
            raw.exec("update \"图书馆表\" set \"选择标志\" = '1' where \"图书馆代码\" = $1 and \"选择标志\" is "
                     "distinct from '1'",
                     {table}, &conflict);
        if (!conflict)
            raw.exec("commit", {}, &conflict);
        if (!conflict)
            return;
        require(attempt < 5, "raw libpq: a write kept meeting conflicts");
    }
}

void rawTick(RawServer &raw, const std::string &table, std::int64_t rowid, bool select)
{
    rawWrite(raw, table, "rowid in (select cast(json_array_elements_text(cast($1 as json)) as bigint))",
             {"[" + std::to_string(rowid) + "]"}, select);
}

// ---------------------------------------------------------------- the server database

std::string serverOfBench()
{
    const char *server = std::getenv("TAVRIN_PG");
    return server ? server : "";
}

// A database of the bench's own on the server, dropped when done.
class BenchDatabase {
public:
    BenchDatabase() : name_("tavrin_bench_" + std::to_string(::getpid()))
    {
        pg::PgConnection admin(serverOfBench());
        admin.execScript("drop database if exists " + name_ + " with (force)");
        admin.execScript("create database " + name_);
        // A later keyword of a connection string wins over an earlier one.
        conninfo_ = serverOfBench() + " dbname=" + name_;
    }
    ~BenchDatabase()
    {
        try {
            pg::PgConnection admin(serverOfBench());
            admin.execScript("drop database if exists " + name_ + " with (force)");
        } catch (...) {
        }
    }
    BenchDatabase(const BenchDatabase &) = delete;
    BenchDatabase &operator=(const BenchDatabase &) = delete;
    const std::string &conninfo() const { return conninfo_; }

private:
    std::string name_;
    std::string conninfo_;
};

// The row ids of a table's books, in order.
std::vector<std::int64_t> rowidsOf(db::Connection &server, const std::string &table, const std::string &where = {},
                                   const std::vector<db::Value> &values = {})
{
    db::Prepared q(server, "select rowid from " + quoteTable(table) + (where.empty() ? "" : " where " + where) +
                               " order by rowid");
    q.bindAll(values);
    std::vector<std::int64_t> ids;
    while (q.step())
        ids.push_back(q.integer(0));
    return ids;
}

// ---------------------------------------------------------------- four clients

struct ClientResult {
    std::int64_t ticks = 0;
    double slowestMs = 0;
};

// Four children started together, each ticking for kClientSeconds from one
// moment on; their ticks per second in all and the median slowest tick.
std::pair<double, double> runClients(const std::string &conninfo, const std::string &mode, const fs::path &directory)
{
    const auto start = std::chrono::system_clock::now() + std::chrono::seconds(2);
    const auto startMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    std::vector<pid_t> children;
    std::vector<fs::path> outputs;
    for (int i = 0; i < kClients; ++i) {
        outputs.push_back(directory / ("server-client-" + mode + "-" + std::to_string(i) + ".txt"));
        fs::remove(outputs.back());
        children.push_back(spawnSelf({kServerClientOption, mode, conninfo, std::to_string(startMs),
                                      std::to_string(i + 1), outputs.back().string()}));
    }
    bool failed = false;
    for (const pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = true;
    }
    require(!failed, "server-4-clients: a client failed");
    std::int64_t ticks = 0;
    std::vector<double> slowest;
    for (const fs::path &out : outputs) {
        ClientResult r;
        std::ifstream in(out);
        in >> r.ticks >> r.slowestMs;
        require(static_cast<bool>(in), "server-4-clients: no result in " + out.string());
        ticks += r.ticks;
        slowest.push_back(r.slowestMs);
        fs::remove(out);
    }
    return {static_cast<double>(ticks) / kClientSeconds, median(slowest)};
}

// ---------------------------------------------------------------- searches

struct Found {
    std::int64_t books = 0;
    std::int64_t shown = 0;
};

// A title search over all collections as the search worker runs it on a
// server catalogue, every collection answered by the gram index, then the
// rows of the first screen read as the list reads them.
Found gramSearch(db::Connection &server, search::ResultRowReader &reader, const std::string &keyword)
{
    Found found;
    const search::SearchCondition condition{"", search::SearchField::Title, search::SearchOperator::Contains, keyword,
                                            FlagFilter::All};
    search::runSearch(server, condition, 1, {}, [&](search::SearchBatch &&batch) {
        require(!batch.failed && batch.indexed, "server-search-instant: " + batch.table + " was not answered by the "
                                                "gram index " + batch.error);
        found.books += static_cast<std::int64_t>(batch.rowids.size());
        for (std::size_t i = 0; i < batch.rowids.size() && found.shown < kPageSize; ++i, ++found.shown)
            require(reader.read(batch.table, batch.rowids[i]).exists, "server-search-instant: a found book is gone");
    });
    return found;
}

// The server's own scan of the same condition through libpq: the count of
// each collection and its first rows until the screen is full.
Found rawScan(RawServer &raw, const std::string &keyword)
{
    const std::string where = " where lower(\"书名\" collate \"C\") like lower($1 collate \"C\") escape ''";
    const std::string pattern = "%" + keyword + "%";
    Found found;
    for (const int number : searchOrder()) {
        const std::string table = quotedName(*collectionTable(number));
        found.books += raw.number("select count(*) from " + table + where, {pattern});
        if (found.shown < kPageSize)
            found.shown += raw.exec("select * from " + table + where + " order by rowid limit $2",
                                    {pattern, std::to_string(kPageSize - found.shown)});
    }
    return found;
}

void runServerSearchFigures(const BenchContext &context, db::Connection &server, RawServer &raw, Report &report)
{
    search::ResultRowReader reader(server);
    for (std::size_t length = 1; length <= instantKeywordsByLength().size(); ++length) {
        std::string worst;
        double worstMs = -1;
        for (const std::string &keyword : instantKeywordsByLength()[length - 1]) {
            Found found;
            const double ms = median(measure(context.plan, [&] { found = gramSearch(server, reader, keyword); }));
            std::cerr << "  server '" << keyword << "': " << found.books << " books, " << formatNumber(ms) << " ms"
                      << std::endl;
            if (ms > worstMs) {
                worstMs = ms;
                worst = keyword;
            }
        }
        Found ours, scanned;
        const PairedTimes paired = measurePaired(
            context.plan, [&] { ours = gramSearch(server, reader, worst); }, [&] { scanned = rawScan(raw, worst); });
        require(ours.books == scanned.books && ours.shown == scanned.shown,
                "server-search-instant: the gram index and the scan found different books for '" + worst + "'");
        std::cerr << "  server, worst of " << length << " character(s): '" << worst << "'" << std::endl;
        report.add({"server-search-instant-" + std::to_string(length), median(paired.ours), median(paired.raw)});
    }
}

} // namespace

int runServerClient(const std::string &mode, const std::string &conninfo, std::int64_t startMs, unsigned seed,
                    const fs::path &out)
{
    try {
        const std::string table = kLargeCollection;
        // The catalogue password is the generator's, from the settings beside the bench.
        db::Connection server(db::serverDatabase(conninfo, Settings::load(programDirectory()).password));
        server.open();
        const std::vector<std::int64_t> ids = rowidsOf(server, table);
        require(!ids.empty(), "server client: no books");
        std::optional<RawServer> raw;
        if (mode == "raw")
            raw.emplace(conninfo);
        std::mt19937_64 random(seed);
        std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
        std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(startMs)));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kClientSeconds);
        ClientResult result;
        while (std::chrono::steady_clock::now() < end) {
            const std::int64_t rowid = ids[pick(random)];
            const bool select = (random() & 1) != 0;
            const Stopwatch tick;
            if (raw) {
                rawTick(*raw, table, rowid, select);
            } else {
                const std::int64_t one[] = {rowid};
                setBooksSelected(server, table, std::span<const std::int64_t>(one), select);
            }
            result.slowestMs = std::max(result.slowestMs, tick.milliseconds());
            ++result.ticks;
        }
        std::ofstream(out) << result.ticks << ' ' << result.slowestMs << '\n';
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "server client: " << e.what() << std::endl;
        return 1;
    }
}

void runServerFigures(const BenchContext &context, Report &report)
{
    if (serverOfBench().empty()) {
        std::cerr << "  skipped: no PostgreSQL server (set TAVRIN_PG, e.g. source scripts/pg_cluster.sh)" << std::endl;
        return;
    }
    BenchDatabase database;
    {
        db::Connection file(catalogueDatabase(context.catalogue, context.password));
        const Stopwatch push;
        const transfer::TransferSummary summary = transfer::pushCatalogue(file, database.conninfo());
        std::cerr << "  pushed " << summary.rows() << " rows in " << formatNumber(push.milliseconds() / 1000.0, 1)
                  << " s" << std::endl;
    }
    db::Connection server(db::serverDatabase(database.conninfo(), context.password));
    server.open();
    RawServer raw(database.conninfo());

    // One book of the leaf ticked by each side, in turns: select, release, ...
    const CategoryScope &leaf = context.leaf;
    const Condition leafCondition = scopeCondition(leaf, db::Engine::Postgres);
    const std::vector<std::int64_t> leafBooks = rowidsOf(server, leaf.table, leafCondition.sql, leafCondition.params);
    require(leafBooks.size() >= 2, "server: the leaf category has too few books");
    {
        bool oursSelect = true;
        bool rawSelect = true;
        const std::int64_t oursBook[] = {leafBooks[0]};
        const PairedTimes times = measurePaired(
            context.plan,
            [&] {
                const SelectionChange change =
                    setBooksSelected(server, leaf.table, std::span<const std::int64_t>(oursBook), oursSelect);
                require(change.count() == 1, "server-tick: the book did not change");
                oursSelect = !oursSelect;
            },
            [&] {
                rawTick(raw, leaf.table, leafBooks[1], rawSelect);
                rawSelect = !rawSelect;
            });
        if (!oursSelect)
            setBooksSelected(server, leaf.table, std::span<const std::int64_t>(oursBook), false);
        if (!rawSelect)
            rawTick(raw, leaf.table, leafBooks[1], false);
        report.add({"server-tick", median(times.ours), median(times.raw)});
    }

    // The whole leaf, selected; released again untimed after each run.
    {
        const std::vector<std::string> rawValues = textValues(leafCondition.params);
        const std::string rawCondition = "lower(\"分类号\" collate \"C\") = lower(cast($1 as text) collate \"C\") and "
                                         "\"图书馆代码\" = $2";
        std::vector<double> ours;
        std::vector<double> rawTimes;
        for (int run = 0; run < context.plan.warmups + context.plan.runs; ++run) {
            const Stopwatch oursTime;
            const SelectionChange change = setScopeSelected(server, leaf, {}, true);
            const double oursMs = oursTime.milliseconds();
            require(change.count() == static_cast<std::int64_t>(leafBooks.size()),
                    "server-select-category: selected " + std::to_string(change.count()) + " of " +
                        std::to_string(leafBooks.size()));
            setScopeSelected(server, leaf, {}, false);
            const Stopwatch rawTime;
            rawWrite(raw, leaf.table, rawCondition, rawValues, true);
            const double rawMs = rawTime.milliseconds();
            rawWrite(raw, leaf.table, rawCondition, rawValues, false);
            if (run >= context.plan.warmups) {
                ours.push_back(oursMs);
                rawTimes.push_back(rawMs);
            }
        }
        std::cerr << "  " << leaf.table << " " << leaf.classNo << ": " << leafBooks.size() << " books" << std::endl;
        report.add({"server-select-category", median(ours), median(rawTimes)});
        // A window vacuums a collection a second after its bulk writes
        // (db::TableUpkeep); done here at once, untimed, so that the window
        // figures start from the table a librarian clicking on a second
        // later finds.
        db::TableUpkeep upkeep(db::serverDatabase(database.conninfo(), context.password));
        upkeep.rowsChanged(quoteTable(leaf.table), static_cast<std::int64_t>(leafBooks.size()));
        upkeep.finishNow();
        require(upkeep.tablesVacuumed() == 1, "server-select-category: the collection was not vacuumed");
    }

    runServerWindowFigures(context, database.conninfo(), report);

    // Four processes ticking at once, ours and then raw libpq, after a round
    // that brings the collection's pages into the server's cache.
    {
        runClients(database.conninfo(), "raw", context.directory);
        const auto [oursRate, oursSlowest] = runClients(database.conninfo(), "ours", context.directory);
        const auto [rawRate, rawSlowest] = runClients(database.conninfo(), "raw", context.directory);
        report.add({"server-4-clients-ticks-per-s", oursRate, rawRate});
        report.add({"server-4-clients-slowest-tick", oursSlowest, rawSlowest});
    }

    runServerSearchFigures(context, server, raw, report);
}

} // namespace tavrin::bench
