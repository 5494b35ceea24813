#include "selection/selection_ops.h"

#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"

namespace tavrin {
namespace {

// Select touches books not yet '1'; release only books that are '1'.
const char *changingRows(bool select)
{
    return select ? "(选中标志 is null or 选中标志 <> '1')" : "选中标志 = '1'";
}

std::string updateText(std::string_view table, bool select)
{
    return "update " + quoteTable(table) + " set 选中标志 = '" + (select ? "1" : "0") + "' where ";
}

void takeReturnedRows(db::Prepared &update, std::vector<std::int64_t> &rowids)
{
    while (update.step())
        rowids.push_back(update.integer(0));
}

// A selection replaces any flag but "1", most often "0": the other values
// are read before the write so that it can be undone exactly.
constexpr const char *kOtherPriors = "(选中标志 is null or 选中标志 not in ('0', '1'))";

void takePriors(db::Prepared &read, std::vector<PriorFlag> &priors)
{
    while (read.step())
        priors.push_back({read.integer(0), read.isNull(1) ? std::nullopt
                                                          : std::optional<std::string>(std::string(read.text(1)))});
}

// A write that failed because a concurrent transaction conflicted with it
// (a server's serialization failure or deadlock) is run again from the
// start, this many times in all, before its error goes to the caller.
constexpr int kAttempts = 5;

// On an engine that locks rows (a server): the chosen books whose flag
// changes are locked first, in the order of their row ids, with the flags
// they hold, then exactly those rows are written. Two writers that share
// books wait for each other in the same order instead of deadlocking, and
// the flags read are the ones each write replaces.
void writeLockedRows(db::Connection &catalogue, std::string_view table, const ChosenBooks &books, bool select,
                     SelectionChange &change)
{
    Condition chosen;
    if (const auto *where = std::get_if<Condition>(&books)) {
        chosen = *where;
    } else {
        const auto rowids = std::get<std::span<const std::int64_t>>(books);
        if (rowids.empty())
            return;
        chosen = Condition{db::inNumberList(catalogue, "rowid"), {db::listValue(rowids)}};
    }
    const std::string where = chosen.sql.empty() ? std::string() : "(" + chosen.sql + ") and ";
    db::Prepared lock(catalogue, "select rowid, 选中标志 from " + quoteTable(table) + " where " + where +
                                     changingRows(select) + " order by rowid" + std::string(db::forUpdate(catalogue)));
    lock.bindAll(chosen.params);
    std::vector<std::int64_t> locked;
    while (lock.step()) {
        locked.push_back(lock.integer(0));
        if (select && (lock.isNull(1) || (lock.text(1) != "0" && lock.text(1) != "1")))
            change.otherPriors.push_back(
                {lock.integer(0), lock.isNull(1) ? std::nullopt : std::optional<std::string>(std::string(lock.text(1)))});
    }
    if (locked.empty())
        return;
    db::Prepared update(catalogue, updateText(table, select) + db::inNumberList(catalogue, "rowid") + " and " +
                                       changingRows(select) + " returning rowid");
    update.bind(0, std::get<std::string>(db::listValue(locked)));
    takeReturnedRows(update, change.rowids);
}

SelectionChange writeSelection(db::Connection &catalogue, std::string_view table, const ChosenBooks &books,
                               bool select)
{
    SelectionChange change;
    db::Transaction transaction(catalogue);
    if (db::locksRows(catalogue)) {
        writeLockedRows(catalogue, table, books, select, change);
    } else if (const auto *where = std::get_if<Condition>(&books)) {
        // One statement over the whole condition: a category of 200,000
        // books is one pass of the engine, the row ids handed back as it
        // writes them.
        const std::string chosen = where->sql.empty() ? std::string() : "(" + where->sql + ") and ";
        if (select) {
            db::Prepared read(catalogue, "select rowid, 选中标志 from " + quoteTable(table) + " where " + chosen +
                                             kOtherPriors);
            read.bindAll(where->params);
            takePriors(read, change.otherPriors);
        }
        db::Prepared update(catalogue, updateText(table, select) + chosen + changingRows(select) + " returning rowid");
        update.bindAll(where->params);
        takeReturnedRows(update, change.rowids);
    } else {
        const auto rowids = std::get<std::span<const std::int64_t>>(books);
        db::Prepared update(catalogue,
                            updateText(table, select) + "rowid = ? and " + changingRows(select) + " returning rowid");
        std::optional<db::Prepared> read;
        if (select)
            read.emplace(catalogue, "select rowid, 选中标志 from " + quoteTable(table) + " where rowid = ? and " +
                                        kOtherPriors);
        change.rowids.reserve(rowids.size());
        for (const std::int64_t rowid : rowids) {
            if (read) {
                read->bind(0, rowid);
                takePriors(*read, change.otherPriors);
            }
            update.bind(0, rowid);
            takeReturnedRows(update, change.rowids);
        }
    }
    // The collection's flag, read first (and locked, on a server) for the
    // undo, so that of two writers only the one that really changes it
    // notes its old value.
    {
        db::Prepared flag(catalogue, "select rowid, 选择标志 from 图书馆表 where 图书馆代码 = ? and 选择标志 is distinct "
                                     "from '1'" + std::string(db::forUpdate(catalogue)));
        flag.bind(0, table);
        takePriors(flag, change.collectionFlags);
    }
    catalogue.execute(db::Statement("update 图书馆表 set 选择标志 = '1' where 图书馆代码 = ? and 选择标志 is distinct from '1'",
                                    {std::string(table)}));
    transaction.commit();
    return change;
}

} // namespace

SelectionChange setBooksSelected(db::Connection &catalogue, std::string_view table, const ChosenBooks &books,
                                 bool select)
{
    if (!isCollectionTable(table))
        throw db::DbError("'" + std::string(table) + "' is not a collection of the catalogue.");
    for (int attempt = 1;; ++attempt) {
        try {
            return writeSelection(catalogue, table, books, select);
        } catch (const db::DbError &e) {
            const bool conflict =
                e.code() == db::ErrorCode::SerializationFailure || e.code() == db::ErrorCode::Deadlock;
            if (!conflict || attempt == kAttempts)
                throw;
        }
    }
}

SelectionChange setBookSelected(db::Connection &catalogue, const std::string &table, const std::string &bookNumber,
                                const std::string &classNumber, bool select)
{
    return setBooksSelected(catalogue, table, Condition{"KX号 = ? and 分类号 = ?", {bookNumber, classNumber}}, select);
}

SelectionChange setScopeSelected(db::Connection &catalogue, const CategoryScope &scope, const Condition &extra,
                                 bool select)
{
    Condition where = scopeCondition(scope, catalogue.engine());
    where.andAlso(extra);
    return setBooksSelected(catalogue, scope.table, where, select);
}

} // namespace tavrin
