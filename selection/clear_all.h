#pragma once
// Clearing all selections: every selected book is released, collection by
// collection in the clearing order, each collection with its flag in one
// transaction, so that a collection whose books could not be released keeps
// its flag "1" for the next clearing. The collections visited are the
// flagged ones and any other that holds a selected book: the clearing
// releases every book the selection counter counts.

#include "db/database.h"
#include "selection/selection_ops.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct ClearedCollection {
    std::string table;
    std::int64_t released = 0; // books whose flag went from "1" to "0"
    // Those books by row id, and the rows of 图书馆表 whose flag went to "0"
    // with the value each held, so that the clearing can be undone.
    SelectionChange change;
    std::string error;         // empty when the collection was cleared

    bool ok() const { return error.empty(); }
};

struct ClearAllResult {
    // The collections visited, in the clearing order.
    std::vector<ClearedCollection> collections;

    bool ok() const;
    std::int64_t released() const;
    // The tables that could not be cleared, joined by "、".
    std::string failedTables() const;
};

// progress is called with each visited collection's table before it is
// cleared. Throws DbError when 图书馆表 cannot be read, or (ErrorCode::Busy,
// db::kAnotherJobRunning) when another whole-catalogue job holds the
// catalogue's job lock (db/job_lock.h); nothing is cleared then.
ClearAllResult clearAllSelections(db::Connection &catalogue,
                                  const std::function<void(std::string_view table)> &progress = {});

} // namespace tavrin
