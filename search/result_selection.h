#pragma once
// Writing the selections made from search results. The books are named by
// their collection table and row id, exactly as they were listed; the
// collection's flag in 图书馆表 (found by table name, set to '1' for
// releases too) is written in the same durable transaction. Only books whose
// flag really changes are written, and their number is returned, so that the
// running counter moves by what changed in the catalogue.

#include "db/database.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::search {

// Selects ('1') or releases ('0') the listed books of one collection in one
// transaction; returns how many changed. Throws DbError; nothing is changed
// then.
std::int64_t setListedBooksSelected(db::Connection &catalogue, std::string_view table,
                                    std::span<const std::int64_t> rowids, bool select);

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
};

// Writes the collection at index of the request through
// setListedBooksSelected; a failure comes back as a step that is not ok.
BulkStep writeBulkCollection(db::Connection &catalogue, const BulkRequest &request, std::size_t index);

} // namespace tavrin::search
