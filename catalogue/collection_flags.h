#pragma once
// The collection flags of 图书馆表: whether a collection has had selection
// activity since all selections were last cleared. Clearing and the export
// visit only the collections whose flag is "1".

#include "catalogue/collections.h"
#include "catalogue/database.h"

#include <array>
#include <cstdint>

namespace tavrin {

// Whether a collection is flagged, indexed by 编号 - 1.
using CollectionFlags = std::array<bool, kCollectionCount>;

// The 选择标志 of the rows of 图书馆表 with 编号 1 to 22 (the first row of
// each number). Throws DbError when the table cannot be read or a number has
// no row.
CollectionFlags loadCollectionFlags(db::Connection &catalogue);

// Books whose selected flag is "1", over all 22 collections.
std::int64_t countSelectedBooks(db::Connection &catalogue);

} // namespace tavrin
