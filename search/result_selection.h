#pragma once
// Writing the selections made from search results. The books are named by
// their collection table and row id, exactly as they were listed; the
// collection's flag in 图书馆表 (found by table name, set to '1' for
// releases too) is written in the same durable transaction. Only books whose
// flag really changes are written, and their number is returned, so that the
// running counter moves by what changed in the catalogue.

#include "catalogue/database.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace tavrin::search {

// Selects ('1') or releases ('0') the listed books of one collection in one
// transaction; returns how many changed. Throws DbError; nothing is changed
// then.
std::int64_t setListedBooksSelected(db::Connection &catalogue, std::string_view table,
                                    std::span<const std::int64_t> rowids, bool select);

} // namespace tavrin::search
