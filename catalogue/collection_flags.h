#pragma once
// The collection flags of 图书馆表: whether a collection has had selection
// activity since all selections were last cleared. Clearing and the export
// visit the collections whose flag is "1" and every collection that holds a
// selected book whatever its flag says, so that they act on the same books
// the counter counts.

#include "catalogue/collections.h"
#include "db/database.h"

#include <array>
#include <cstdint>

namespace tavrin {

// Whether a collection is flagged, indexed by 编号 - 1.
using CollectionFlags = std::array<bool, kCollectionCount>;

// The 选择标志 of the rows of 图书馆表 with 编号 1 to 22 (the first row of
// each number). Throws DbError when the table cannot be read or a number has
// no row.
CollectionFlags loadCollectionFlags(db::Connection &catalogue);

// The collections that clearing and the export visit, indexed by 编号 - 1:
// those flagged "1", and those holding a book whose selected flag is "1"
// (a catalogue edited by another program can hold such books under a flag
// "0"). Throws DbError as loadCollectionFlags does; a collection table that
// cannot be read counts by its flag alone (the visit then reports it).
CollectionFlags collectionsToVisit(db::Connection &catalogue);

// Books whose selected flag is "1", over all 22 collections.
std::int64_t countSelectedBooks(db::Connection &catalogue);

} // namespace tavrin
