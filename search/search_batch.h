#pragma once
// Running a search: one collection at a time, each giving a batch of the
// rows it found (row id and whether the book was selected when read).
//
// A collection is searched through the text index when the connection has
// it attached, the index answers the keyword (search_statement.h) and the
// index still describes the collection, else by a scan; both list the same
// books in the same order. Through the index no book's row is read: the row
// ids come at once, and the flags from the collection's index of its
// selected books.
//
// On a server catalogue the index is the database's own gram table
// (textindex/server_grams.h): it answers every collection whose triggers
// keep it, within the search's own snapshot, with no marks to check.

#include "db/database.h"
#include "textindex/text_index.h"
#include "search/search_condition.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::search {

struct SearchBatch {
    std::uint64_t generation = 0; // the search it belongs to
    std::string table;            // the collection table searched
    std::vector<std::int64_t> rowids;
    std::vector<bool> selected;   // parallel to rowids: the flag was '1'
    bool indexed = false;         // answered by the text index, not a scan
    // The attached index no longer describes the collection (its books were
    // changed elsewhere since the index was found to describe them): it was
    // scanned, and the index wants checking again.
    bool outdated = false;
    bool failed = false;          // the statement failed: no rows
    std::string error;            // the engine's message when it failed
};

// Searches one collection table, through the attached index (on a server,
// the gram index where it keeps the collection) unless mayUseIndex is false;
// throws DbError.
SearchBatch searchCollection(db::Connection &catalogue, std::string_view table, const SearchCondition &condition,
                             bool mayUseIndex = true);

// Searches every table of the condition in search order, handing each batch
// to onBatch as soon as it is read. A collection whose statement fails gives
// a failed, empty batch and the others still run. keepGoing is asked before
// each collection (with its table) and stops the search when it says no.
//
// indexMarks are the catalogue's change marks under which the attached index
// was found to describe the catalogue (IndexReport::marks). With them the
// whole search reads one snapshot of the catalogue (a read transaction of its
// own, unless the connection is in one), and the index answers only the
// collections whose marks still read the same; the others are scanned and
// their batches are outdated. Without them an attached index answers every
// collection: the caller has checked it in the transaction the search runs
// in (SearchSnapshot). On a server the marks are not needed: the search reads
// one snapshot of its own (a new one after a collection that failed), in
// which the gram index answers each collection it keeps.
void runSearch(db::Connection &catalogue, const SearchCondition &condition, std::uint64_t generation,
               const std::function<bool(const std::string &table)> &keepGoing,
               const std::function<void(SearchBatch &&)> &onBatch,
               const textindex::ChangeMarks *indexMarks = nullptr);

} // namespace tavrin::search
