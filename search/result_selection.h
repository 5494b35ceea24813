#pragma once
// The search window's bulk selections ("全部选择", "取消选择") as a worker
// writes them. The books are named by their collection table and row id,
// exactly as they were listed, and written through setBooksSelected
// (selection/selection_ops.h): each collection with its flag in one durable
// transaction, counting only the books whose flag really changed.

#include "db/database.h"
#include "selection/budget.h"
#include "selection/selection_ops.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::search {

// "全部选择" or "取消选择" over every listed row, as a worker runs it: one
// transaction per collection with listed rows, in the order they were
// listed, each on its own (a failed one leaves the others).
struct BulkCollection {
    std::uint8_t collection = 0;       // 编号
    std::size_t begin = 0, end = 0;    // its listed rows [begin, end)
    std::vector<std::int64_t> rowids;  // their row ids, in that order
};

struct BulkRequest {
    std::uint64_t generation = 0; // the search whose listed rows these are
    bool select = true;
    std::vector<BulkCollection> collections;
};

// What became of one collection of a bulk request.
struct BulkStep {
    std::uint64_t generation = 0;
    bool select = true;
    std::string table;
    std::size_t begin = 0, end = 0;
    std::int64_t changed = 0; // books whose flag really changed
    bool ok = true;           // false: nothing of the collection was written
    SelectionChange change;   // the books whose flag changed, for undo
};

// What "全部选择" of the request would add to the running sum of the picks:
// the listed books not selected yet. Throws DbError.
BudgetSum sumToSelect(db::Connection &catalogue, const BulkRequest &request);

// Writes the collection at index of the request; a failure comes back as a
// step that is not ok.
BulkStep writeBulkCollection(db::Connection &catalogue, const BulkRequest &request, std::size_t index);

} // namespace tavrin::search
