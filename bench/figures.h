#pragma once
// The figures of tavrin-bench and what they share: the working catalogue,
// the categories they use and the reading helpers that keep ours and raw
// SQLite doing the same work.

#include "bench/harness.h"
#include "bench/raw_sqlite.h"
#include "selection/years.h"
#include "browse/category_scope.h"
#include "db/database.h"

#include <sys/types.h>

#include <QModelIndex>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrin {
class CategoryTreeModel;
struct TreeNode;
}

namespace tavrin::bench {

// The largest collection and its categories the figures use.
inline constexpr const char *kLargeCollection = "工业技术图书馆";
inline constexpr const char *kLevel2Class = "TP3";
inline constexpr const char *kLeafClass = "TP312";
// A word of the demo titles (computer networks, neural networks).
inline constexpr const char *kTitleWord = "网络";
// The record of the far page (page 1001 of 20 books).
inline constexpr int kFarRecord = 20000;
inline constexpr int kPageSize = 20;
// Books selected for the export figures.
inline constexpr int kExportBooks = 10000;

struct BenchContext {
    std::filesystem::path directory; // the working copy: the program directory
    std::filesystem::path catalogue; // its class.mdb
    std::filesystem::path cache;     // the base of the cache, for files made once
    std::string password;
    RunPlan plan;
    // From the tree file: the scopes of TP3 (with children) and TP312 (leaf).
    CategoryScope level2;
    CategoryScope leaf;
};

// Reads the scopes of the level-2 class and the leaf from the tree file.
void findScopes(BenchContext &context);

// ---------------------------------------------------------------- shared work

// Reads up to count rows from the cursor's position on, every column of each.
RowsRead readRows(db::Query &query, int count);

// The raw statements of "the exact count and a page" of a list statement.
std::string countSql(const CategoryScope &scope);
std::string pageSql(const db::Statement &list, int offset);
std::vector<RawValue> rawValues(const std::vector<db::Value> &values);

// The grouped count statement of countIntervals and its values.
// The interval count's own statement (books per year), and its rows added up
// into the intervals the way the count does, for the raw side.
std::string intervalCountSql(const CategoryScope &scope);
std::int64_t rawIntervalCounts(RawStatement &grouped, const std::vector<RawValue> &values,
                               const std::vector<IntervalItem> &intervals, std::vector<std::int64_t> *counts);
std::vector<IntervalItem> defaultIntervalItems();

// The update statements of a selection (the book, the scope, the collection
// flag), word for word as the selection operations write them.
std::string bookUpdateSql(const std::string &table, bool select);
std::string scopeUpdateSql(const CategoryScope &scope, bool select);
std::string flagUpdateSql();

// The collection flags of 图书馆表 and their restoration.
struct CollectionFlagsSnapshot {
    std::vector<std::pair<std::int64_t, std::string>> rows; // 编号, 选择标志
};
CollectionFlagsSnapshot snapshotFlags(RawDatabase &raw);
void restoreFlags(RawDatabase &raw, const CollectionFlagsSnapshot &snapshot);
// Books whose selected flag is '1', over every collection.
std::int64_t selectedBooks(RawDatabase &raw);

// Stops the run when a figure did not do what it was meant to.
void require(bool condition, const std::string &what);

// What a child run of this bench program used: its peak resident memory in
// MB and its time on the processor in ms.
struct ChildUsage {
    double peakMb = 0;
    double cpuMs = 0;
};
// Starts this program again with the arguments, without waiting for it;
// stops the run when it cannot start.
pid_t spawnSelf(const std::vector<std::string> &arguments);
// Runs this program again with the arguments and waits for it; stops the
// run (naming what) when it cannot start or does not end with status 0.
ChildUsage runSelfChild(const std::vector<std::string> &arguments, const std::string &what);

// The first node below parent (depth first) that matches, or an invalid index.
QModelIndex findIndex(const CategoryTreeModel &model, const QModelIndex &parent,
                      const std::function<bool(const TreeNode &)> &match);

// ---------------------------------------------------------------- the figures

void runLayerFigures(const BenchContext &context, Report &report);
void runWindowFigures(const BenchContext &context, Report &report);
void runClearAllFigures(const BenchContext &context, Report &report);
// undo: the undo of a 5,000-book whole-category selection.
void runUndoFigures(const BenchContext &context, Report &report);
// stats: the sub-category table of a 40,000-book category with 30 sub-categories.
void runStatsFigures(const BenchContext &context, Report &report);
// convert: a 1,000,000-book Access catalogue into the program's own, from its
// two sides measured apart (see convert_figures.cpp).
void runConvertFigures(const BenchContext &context, Report &report);
void runImportFigures(const BenchContext &context, Report &report);
// Streaming a million rows of an Access table from a child process.
void runAccessFigures(const BenchContext &context, Report &report);

// The merge figures make their own result files in the working copy
// (removed afterwards); they use no catalogue.
void runMergeFigures(const BenchContext &context, Report &report);
// The bench started with this option and a directory merges the files that
// runMergeFigures made there once and exits: the child whose peak memory is
// the merge's alone.
inline constexpr const char *kMergeChildOption = "--merge-child";
int runMergeChild(const std::filesystem::path &directory);
void runSearchFigures(const BenchContext &context, Report &report);
// offers: a 100,000-row .xlsx and 100,000 CNMARC records imported as
// catalogues; the offers are written once into the cache.
void runOfferFigures(const BenchContext &context, Report &report);
// The check against 50,000 holdings and the budget's running sum.
void runDupesFigures(const BenchContext &context, Report &report);
// The bench started with this option, an offer and a directory imports the
// offer into the directory once and exits: the child whose peak memory is
// the import's alone.
inline constexpr const char *kOfferChildOption = "--offer-child";
int runOfferChild(const std::filesystem::path &offer, const std::filesystem::path &out);
// Builds the text index in the working copy and leaves it there.
void runSearchIndexFigures(const BenchContext &context, Report &report);
// The frequent title keywords of one, two and three characters whose worst
// makes search-instant-1, -2 and -3 (and server-search-instant-*).
const std::vector<std::vector<std::string>> &instantKeywordsByLength();
void runSearchIndexedFigures(const BenchContext &context, Report &report);
// server: the working catalogue pushed to the PostgreSQL server of TAVRIN_PG
// (skipped without one); ticks, a whole category, four ticking clients and
// searches through its gram index.
void runServerFigures(const BenchContext &context, Report &report);
// Part of it: the main window on the pushed catalogue (category click, page
// jump), beside libpq running the window's statements by hand.
void runServerWindowFigures(const BenchContext &context, const std::string &conninfo, Report &report);
// The bench started with this option, a mode ("ours" or "raw"), a connection
// string, a start time (ms since the epoch), a seed and a file ticks random
// books of the largest collection for a few seconds from that time on and
// writes its ticks and its slowest tick (ms) into the file: one of the four
// clients of runServerFigures.
inline constexpr const char *kServerClientOption = "--server-client";
int runServerClient(const std::string &mode, const std::string &conninfo, std::int64_t startMs, unsigned seed,
                    const std::filesystem::path &out);

} // namespace tavrin::bench
