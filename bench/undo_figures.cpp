// The undo of a whole-category selection of 5,000 books, as the menu runs it
// (the journal's replay on its worker, with a connection of its own, to the
// counter's update), beside raw SQLite putting back the same rows by row id
// in one transaction.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"

#include "presenter/selection_history.h"
#include "selection/selection_ops.h"

#include <iostream>

namespace tavrin::bench {
namespace {

// The leaf must hold at least this many unselected books, as checked after the selection below.
constexpr std::int64_t kUndoBooks = 5000;

} // namespace

void runUndoFigures(const BenchContext &context, Report &report)
{
    RawDatabase raw(context.catalogue);
    // Selecting books also sets collection flags; the snapshot lets them be put back at the end.
    const CollectionFlagsSnapshot flags = snapshotFlags(raw);
    const CategoryScope &leaf = context.leaf;

    // The category: the leaf's first 5,000 books by row id.
    Condition scope = scopeCondition(leaf, db::Engine::Sqlite);
    const std::vector<RawValue> scopeValues = rawValues(scope.params);
    // The row id of the leaf's 5,000th book in row id order; together with the scope, "rowid <=
    // bound" picks exactly those first 5,000 books.
    const std::int64_t bound =
        raw.prepare("select max(rowid) from (select rowid from " + quoteName(leaf.table) + " " + whereClause(scope) +
                    " order by rowid limit " + std::to_string(kUndoBooks) + ")")
            .bind(scopeValues)
            .scalar();
    const Condition first{"rowid <= ?", {bound}};

    SelectionCounter counter;
    // The history replays undo and redo on a connection of its own, built from the settings given
    // to it, and moves the counter.
    SelectionHistory history(counter);
    const db::ConnectionSettings settings = catalogueDatabase(context.catalogue, context.password);
    history.setConnectionSettings(settings);
    db::Connection own(settings);
    // The counter starts at 5,000, so a complete undo must bring it to 0.
    SelectionChange change = setScopeSelected(own, leaf, first, true);
    require(change.count() == kUndoBooks, "undo-category: the category did not hold 5,000 unselected books");
    counter.add(change.count());
    // The row ids are copied before the change is moved into the history; the raw side releases
    // the same rows.
    std::vector<std::int64_t> rowids = change.rowids;
    history.record({"全选 " + leaf.table + "->" + leaf.classNo, {{leaf.table, true, "1", std::move(change)}}});

    // Run untimed after each undo, so the next run again has a selection to undo and the counter
    // back at 5,000.
    const auto redo = [&] {
        require(history.redo(), "undo-category: nothing to redo");
        history.waitForReplay();
        require(counter.value() == kUndoBooks, "undo-category: the redo did not select the books again");
    };
    const std::vector<double> ours = measure(
        context.plan,
        [&] {
            require(history.undo(), "undo-category: nothing to undo");
            history.waitForReplay();
            require(counter.value() == 0, "undo-category: the undo did not release every book");
        },
        redo);

    // The "is ?" test with "1" touches only rows still selected.
    RawStatement rawRelease =
        raw.prepare("update " + quoteName(leaf.table) + " set 选中标志 = ? where rowid = ? and 选中标志 is ?");
    RawStatement rawSelect = raw.prepare("update " + quoteName(leaf.table) + " set 选中标志 = '1' where rowid <= ? and " +
                                         "rowid in (select rowid from " + quoteName(leaf.table) + " " +
                                         whereClause(scope) + ")");
    // The bound comes first, then the scope's values, matching the order of the placeholders.
    std::vector<RawValue> selectValues{bound};
    selectValues.insert(selectValues.end(), scopeValues.begin(), scopeValues.end());
    // Each run above ended with the redo: the books are selected for raw SQLite.
    const std::vector<double> rawTimes = measure(
        context.plan,
        [&] {
            // One update per row id in a single transaction, as the replay puts them back.
            raw.transaction([&] {
                for (const std::int64_t rowid : rowids)
                    rawRelease.bind({std::string("0"), rowid, std::string("1")}).run();
            });
        },
        [&] { raw.transaction([&] { rawSelect.bind(selectValues).run(); }); });
    std::cerr << "  undo-category: " << kUndoBooks << " books of " << leaf.table << " " << leaf.classNo << std::endl;

    // The last raw run ended with the reselection, so the books are released again before the
    // flags are restored and checked.
    raw.transaction([&] {
        for (const std::int64_t rowid : rowids)
            rawRelease.bind({std::string("0"), rowid, std::string("1")}).run();
    });
    restoreFlags(raw, flags);
    require(selectedBooks(raw) == 0, "undo-category: books stayed selected");
    report.add({"undo-category", median(ours), median(rawTimes)});
}

} // namespace tavrin::bench
