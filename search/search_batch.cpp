#include "search/search_batch.h"

#include "search/search_statement.h"

namespace tavrin::search {

SearchBatch searchCollection(db::Connection &catalogue, std::string_view table, const SearchCondition &condition)
{
    const db::Statement statement = collectionSearchStatement(table, condition);
    db::Prepared rows(catalogue, statement.sql);
    rows.bindAll(statement.params);
    SearchBatch batch;
    batch.table = std::string(table);
    while (rows.step()) {
        batch.rowids.push_back(rows.integer(0));
        batch.selected.push_back(rows.text(1) == "1");
    }
    return batch;
}

void runSearch(db::Connection &catalogue, const SearchCondition &condition, std::uint64_t generation,
               const std::function<bool(const std::string &table)> &keepGoing,
               const std::function<void(SearchBatch &&)> &onBatch)
{
    for (const std::string &table : searchTables(condition)) {
        if (keepGoing && !keepGoing(table))
            return;
        SearchBatch batch;
        try {
            batch = searchCollection(catalogue, table, condition);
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
