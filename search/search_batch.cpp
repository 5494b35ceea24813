#include "search/search_batch.h"

#include "search/search_statement.h"

#include "catalogue/collections.h"

#include <optional>

namespace tavrin::search {
namespace {

// The read transaction of a search that checks the change marks: the marks
// and every collection are read from one snapshot of the catalogue, so that
// no change can come between the marks and the books. A connection already
// in a transaction keeps it.
class SearchReading {
public:
    SearchReading(db::Connection &catalogue, bool wanted) : catalogue_(catalogue)
    {
        if (!wanted)
            return;
        if (catalogue_.inTransaction()) {
            holds_ = true;
            return;
        }
        try {
            catalogue_.executeScript("BEGIN");
            began_ = holds_ = true;
        } catch (const db::DbError &) {
            // Each statement then reads a snapshot of its own.
        }
    }
    ~SearchReading()
    {
        try {
            if (began_ && catalogue_.inTransaction())
                catalogue_.executeScript("COMMIT");
        } catch (const db::DbError &) {
            // A read transaction holds nothing to keep.
        }
    }
    SearchReading(const SearchReading &) = delete;
    SearchReading &operator=(const SearchReading &) = delete;

    // Whether the search reads one snapshot.
    bool holds() const { return holds_; }

private:
    db::Connection &catalogue_;
    bool began_ = false;
    bool holds_ = false;
};

SearchBatch scanCollection(db::Connection &catalogue, std::string_view table, const SearchCondition &condition)
{
    const db::Statement statement = collectionSearchStatement(table, condition);
    db::Prepared rows(catalogue, statement.sql);
    rows.bindAll(statement.params);
    SearchBatch batch;
    batch.table = std::string(table);
    while (rows.step()) {
        batch.rowids.push_back(rows.integer(0));
        batch.selected.push_back(rows.integer(1) == 1);
    }
    return batch;
}

// Each found book's flag: the found row ids and the selected ones are both
// in row id order, so one pass over both gives it.
std::vector<bool> selectedAmong(db::Connection &catalogue, std::string_view table,
                                const std::vector<std::int64_t> &rowids)
{
    std::vector<bool> selected(rowids.size(), false);
    if (rowids.empty())
        return selected;
    db::Prepared chosen(catalogue, selectedBooksStatement(table).sql);
    std::size_t i = 0;
    while (i < rowids.size() && chosen.step()) {
        const std::int64_t rowid = chosen.integer(0);
        while (i < rowids.size() && rowids[i] < rowid)
            ++i;
        if (i < rowids.size() && rowids[i] == rowid)
            selected[i++] = true;
    }
    chosen.reset();
    return selected;
}

SearchBatch indexedBatch(db::Connection &catalogue, std::string_view table, const SearchCondition &condition,
                         db::Statement statement)
{
    SearchBatch batch;
    batch.table = std::string(table);
    batch.indexed = true;
    {
        db::Query found(catalogue);
        found.setStatement(std::move(statement));
        found.open();
        batch.rowids = found.rowIds();
    }
    switch (condition.filter) {
    case FlagFilter::All:
    case FlagFilter::Held:
        batch.selected = selectedAmong(catalogue, table, batch.rowids);
        break;
    case FlagFilter::Unselected:
    case FlagFilter::Selected:
        batch.selected.assign(batch.rowids.size(), condition.filter == FlagFilter::Selected);
        break;
    }
    return batch;
}

} // namespace

SearchBatch searchCollection(db::Connection &catalogue, std::string_view table, const SearchCondition &condition,
                             bool mayUseIndex)
{
    if (mayUseIndex) {
        if (auto statement = indexedSearchStatement(catalogue, table, condition))
            return indexedBatch(catalogue, table, condition, std::move(*statement));
    }
    return scanCollection(catalogue, table, condition);
}

void runSearch(db::Connection &catalogue, const SearchCondition &condition, std::uint64_t generation,
               const std::function<bool(const std::string &table)> &keepGoing,
               const std::function<void(SearchBatch &&)> &onBatch, const textindex::ChangeMarks *indexMarks)
{
    const std::vector<std::string> tables = searchTables(condition);
    // The marks as this search's snapshot reads them. Nothing when they
    // cannot be read: then the index answers no collection.
    const bool checksMarks = indexMarks != nullptr && textindex::hasIndex(catalogue);
    std::optional<textindex::ChangeMarks> marksNow;
    const SearchReading reading(catalogue, checksMarks);
    if (checksMarks && reading.holds()) {
        try {
            marksNow = textindex::readChangeMarks(catalogue);
        } catch (const db::DbError &) {
        }
    }
    for (const std::string &table : tables) {
        if (keepGoing && !keepGoing(table))
            return;
        bool current = true;
        if (checksMarks)
            current = marksNow && textindex::unchangedSince(*indexMarks, *marksNow, *collectionNumber(table));
        SearchBatch batch;
        try {
            batch = searchCollection(catalogue, table, condition, current);
            batch.outdated = !current;
        } catch (const db::DbError &e) {
            // A collection that cannot be read (a missing table, a closed
            // file) adds no rows; the others are still searched.
            batch = {};
            batch.table = table;
            batch.failed = true;
            batch.error = e.what();
        }
        batch.generation = generation;
        onBatch(std::move(batch));
    }
}

} // namespace tavrin::search
