#include "search/search_batch.h"

#include "search/search_statement.h"

#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"
#include "textindex/server_grams.h"

#include <map>
#include <optional>

namespace tavrin::search {
namespace {

// The read transaction of a search that checks the change marks, or that
// runs on a server: the marks (or the state of the server's gram index) and
// every collection are read from one snapshot of the catalogue, so that no
// change can come between them and the books. A connection already in a
// transaction keeps it.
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
        begin();
    }
    ~SearchReading() { end("COMMIT"); }
    SearchReading(const SearchReading &) = delete;
    SearchReading &operator=(const SearchReading &) = delete;

    // Whether the search reads one snapshot.
    bool holds() const { return holds_; }

    // After a failed statement: a server's transaction then refuses every
    // statement until it ends, so a transaction of the search's own is
    // ended and a new one (a new snapshot) begun for the collections left.
    void recover()
    {
        if (!began_ || catalogue_.engine() != db::Engine::Postgres)
            return;
        end("ROLLBACK");
        began_ = holds_ = false;
        begin();
    }

private:
    void begin()
    {
        std::string begin(db::readSnapshotBegin(catalogue_.engine()));
        // A search's statements are short: starting a server's parallel
        // workers (tens of milliseconds) costs more than they could save.
        if (catalogue_.engine() == db::Engine::Postgres)
            begin += "; set local max_parallel_workers_per_gather = 0";
        try {
            catalogue_.executeScript(begin);
            began_ = holds_ = true;
        } catch (const db::DbError &) {
            // Each statement then reads a snapshot of its own.
        }
    }
    void end(const char *how)
    {
        try {
            if (began_ && catalogue_.inTransaction())
                catalogue_.executeScript(how);
        } catch (const db::DbError &) {
            // A read transaction holds nothing to keep.
        }
    }

    db::Connection &catalogue_;
    bool began_ = false;
    bool holds_ = false;
};

SearchBatch scanCollection(db::Connection &catalogue, std::string_view table, const SearchCondition &condition)
{
    const db::Statement statement = collectionSearchStatement(catalogue.engine(), table, condition);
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

// ---------------------------------------------------------------- on a server

// The conditions the server's gram index answers: a keyword it reads,
// contained, among all books or the unselected ones. The selected books are
// few and their own index finds them; "does not contain" and the marks of
// the holdings check are scanned.
bool gramsAnswer(const SearchCondition &condition)
{
    return condition.op == SearchOperator::Contains &&
           (condition.filter == FlagFilter::All || condition.filter == FlagFilter::Unselected) &&
           textindex::serverGramsAnswer(condition.keyword);
}

// The found books whose flag is '0', in their order.
std::vector<std::int64_t> unselectedAmong(db::Connection &catalogue, std::string_view table,
                                          const std::vector<std::int64_t> &rowids)
{
    std::vector<std::int64_t> unselected;
    if (rowids.empty())
        return unselected;
    std::string list = "{";
    for (const std::int64_t id : rowids)
        list += (list.size() > 1 ? "," : "") + std::to_string(id);
    db::Prepared rows(catalogue, "select rowid from " + quoteTable(table) +
                                     " where rowid = any(cast(? as bigint[])) and " +
                                     std::string(flagFilterCondition(FlagFilter::Unselected)) + " order by rowid");
    rows.bind(0, list + "}");
    while (rows.step())
        unselected.push_back(rows.integer(0));
    return unselected;
}

// One collection on a server: through the gram index where it keeps the
// collection (kept) and answers the condition, else by the scan.
SearchBatch searchOnServer(db::Connection &catalogue, std::string_view table, const SearchCondition &condition,
                           bool kept)
{
    if (kept && gramsAnswer(condition)) {
        auto found = textindex::serverGramSearch(
            catalogue, table, condition.field == SearchField::Author ? textindex::Field::Author : textindex::Field::Title,
            condition.keyword);
        if (found) {
            SearchBatch batch;
            batch.table = std::string(table);
            batch.indexed = true;
            if (condition.filter == FlagFilter::Unselected) {
                batch.rowids = unselectedAmong(catalogue, table, *found);
                batch.selected.assign(batch.rowids.size(), false);
            } else {
                batch.rowids = std::move(*found);
                batch.selected = selectedAmong(catalogue, table, batch.rowids);
            }
            return batch;
        }
    }
    return scanCollection(catalogue, table, condition);
}

bool keeps(const std::optional<textindex::ServerGrams> &grams, std::string_view table)
{
    const auto number = collectionNumber(table);
    return grams && number && grams->kept[static_cast<std::size_t>(*number - 1)];
}

// The selected books of each table, in row id order, in one statement.
std::map<std::string, std::vector<std::int64_t>> selectedOf(db::Connection &catalogue,
                                                            const std::vector<std::string> &tables)
{
    std::map<std::string, std::vector<std::int64_t>> selected;
    if (tables.empty())
        return selected;
    std::string sql;
    for (std::size_t i = 0; i < tables.size(); ++i)
        sql += std::string(i ? " union all " : "") + "select " + std::to_string(i) + " as t, rowid from " +
               quoteTable(tables[i]) + " where " + std::string(flagFilterCondition(FlagFilter::Selected));
    db::Prepared rows(catalogue, sql + " order by 1, 2");
    while (rows.step())
        selected[tables.at(static_cast<std::size_t>(rows.integer(0)))].push_back(rows.integer(1));
    return selected;
}

// The batches of the tables, all answered by the gram index, with as few
// statements as their number allows: the gram table read once for all, and
// the selected books of all once. Nothing when the index does not answer.
std::map<std::string, SearchBatch> gramBatches(db::Connection &catalogue, const SearchCondition &condition,
                                               const std::vector<std::string> &tables)
{
    std::map<std::string, SearchBatch> batches;
    auto found = textindex::serverGramSearch(
        catalogue, tables, condition.field == SearchField::Author ? textindex::Field::Author : textindex::Field::Title,
        condition.keyword);
    if (!found)
        return batches;
    std::vector<std::string> withBooks;
    for (const auto &[table, rowids] : *found)
        if (!rowids.empty())
            withBooks.push_back(table);
    std::map<std::string, std::vector<std::int64_t>> selected;
    if (condition.filter != FlagFilter::Unselected)
        selected = selectedOf(catalogue, withBooks);
    for (auto &[table, rowids] : *found) {
        SearchBatch &batch = batches[table];
        batch.table = table;
        batch.indexed = true;
        if (condition.filter == FlagFilter::Unselected) {
            batch.rowids = unselectedAmong(catalogue, table, rowids);
            batch.selected.assign(batch.rowids.size(), false);
            continue;
        }
        batch.rowids = std::move(rowids);
        batch.selected.assign(batch.rowids.size(), false);
        // Both in row id order: one pass marks the selected.
        const std::vector<std::int64_t> &chosen = selected[table];
        std::size_t i = 0;
        for (const std::int64_t id : chosen) {
            while (i < batch.rowids.size() && batch.rowids[i] < id)
                ++i;
            if (i < batch.rowids.size() && batch.rowids[i] == id)
                batch.selected[i++] = true;
        }
    }
    return batches;
}

// The search on a server, in one snapshot of its own: the gram index
// answers every collection it keeps as the snapshot reads it. It is kept by
// the server itself within the transactions that change the books, so it is
// never behind them and needs no marks.
void runServerSearch(db::Connection &catalogue, const SearchCondition &condition, std::uint64_t generation,
                     const std::function<bool(const std::string &table)> &keepGoing,
                     const std::function<void(SearchBatch &&)> &onBatch)
{
    const std::vector<std::string> tables = searchTables(condition);
    SearchReading reading(catalogue, true);
    std::optional<textindex::ServerGrams> grams;
    try {
        grams = textindex::readServerGrams(catalogue);
    } catch (const db::DbError &) {
        reading.recover(); // no gram index to be read: every collection is scanned
    }
    // The collections the gram index keeps, answered at once.
    std::map<std::string, SearchBatch> answered;
    if (gramsAnswer(condition)) {
        std::vector<std::string> kept;
        for (const std::string &table : tables)
            if (keeps(grams, table))
                kept.push_back(table);
        try {
            answered = gramBatches(catalogue, condition, kept);
        } catch (const db::DbError &) {
            reading.recover(); // each collection on its own, below
            answered.clear();
        }
    }
    for (const std::string &table : tables) {
        if (keepGoing && !keepGoing(table))
            return;
        SearchBatch batch;
        try {
            const auto it = answered.find(table);
            batch = it != answered.end() ? std::move(it->second)
                                         : searchOnServer(catalogue, table, condition, keeps(grams, table));
        } catch (const db::DbError &e) {
            batch = {};
            batch.table = table;
            batch.failed = true;
            batch.error = e.what();
            reading.recover();
        }
        batch.generation = generation;
        onBatch(std::move(batch));
    }
}

} // namespace

SearchBatch searchCollection(db::Connection &catalogue, std::string_view table, const SearchCondition &condition,
                             bool mayUseIndex)
{
    if (catalogue.engine() == db::Engine::Postgres) {
        std::optional<textindex::ServerGrams> grams;
        if (mayUseIndex && gramsAnswer(condition))
            grams = textindex::readServerGrams(catalogue);
        return searchOnServer(catalogue, table, condition, keeps(grams, table));
    }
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
    if (catalogue.engine() == db::Engine::Postgres) {
        runServerSearch(catalogue, condition, generation, keepGoing, onBatch);
        return;
    }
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
