#pragma once
// Writing selections, the one way every window and the companion select or
// release books: the chosen books of one collection are selected ('1') or
// released ('0') together with the collection's flag in 图书馆表 (set to '1'
// for releases too), in one durable transaction. Only rows whose flag really
// changes are written, and their row ids come back, so that the counter
// moves by what changed in the catalogue and an undo can put back exactly
// those rows.
//
// On a server database several librarians write at once: the rows a write
// changes are locked in the order of their row ids before they are written,
// and a write that still conflicts with another (a serialization failure, a
// deadlock) is run again from the start a few times before it fails.

#include "browse/category_scope.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin {

// Which books of a collection: those that meet a condition (a category
// scope, an interval, a book's numbers), or those named by row id (the rows
// a search listed; ids of rows that no longer exist are passed over).
using ChosenBooks = std::variant<Condition, std::span<const std::int64_t>>;

// A row and the flag it held before a write (null when it held none).
struct PriorFlag {
    std::int64_t rowid = 0;
    std::optional<std::string> value;

    bool operator==(const PriorFlag &) const = default;
};

// What a selection or release really changed.
struct SelectionChange {
    // The row ids of the books whose flag changed, each once, in no
    // particular order.
    std::vector<std::int64_t> rowids;
    // Of those, the books that held something other than what a write of
    // its kind replaces as a rule ("0" before a selection, "1" before a
    // release): an empty or null flag, a held book's "2". Rare, so only
    // they are noted.
    std::vector<PriorFlag> otherPriors;
    // The rows of 图书馆表 whose 选择标志 the write changed, with the value
    // each held before.
    std::vector<PriorFlag> collectionFlags;

    std::int64_t count() const { return static_cast<std::int64_t>(rowids.size()); }
};

// Selects or releases the chosen books of the collection table. Throws
// DbError for a table that is not one of the 22 collections, or when the
// write fails; nothing is changed then.
SelectionChange setBooksSelected(db::Connection &catalogue, std::string_view table, const ChosenBooks &books,
                                 bool select);

// The two conditions the main window selects by.
// A book of the list: its book number and class number.
SelectionChange setBookSelected(db::Connection &catalogue, const std::string &table, const std::string &bookNumber,
                                const std::string &classNumber, bool select);
// Every book of a category, with an extra condition (an interval) or none.
SelectionChange setScopeSelected(db::Connection &catalogue, const CategoryScope &scope, const Condition &extra,
                                 bool select);

} // namespace tavrin
