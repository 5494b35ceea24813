#pragma once
// The export of the selected books: every book whose 选中标志 is '1' in every
// collection whose 选择标志 is '1', collection by collection in the export
// order, written through a result writer. No window is involved: progress
// goes through ExportProgress, failures come back in the outcome.

#include "catalogue/collection_flags.h"
#include "core/logs.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::db {
class Connection;
}

namespace tavrin::results {

class ResultWriter;

class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using tavrin::CollectionFlags;

// The 选择标志 of the rows of 图书馆表 with 编号 1 to 22 (the first row of
// each number); a collection takes part when its flag is "1". Throws
// ExportError when the table cannot be read or a number has no row.
CollectionFlags readCollectionFlags(db::Connection &catalogue);

class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    // Before each of the 22 collections, in the export order; the table name
    // for a collection that takes part, empty for one that does not.
    virtual void collectionStarted(std::string_view table) { (void)table; }
    // Now and then while books are written (about every 30 ms, checked every
    // few dozen books) and between collections, so that a window can paint.
    virtual void keepAlive() {}
};

struct ExportOutcome {
    bool ok = false;
    std::int64_t booksWritten = 0;
    std::string errorText; // what failed, when not ok
};

// Writes the selected books of the flagged collections through the writer and
// commits it. A collection table that cannot be read is written to the
// operation log ("Open Database failer: " + message) and ends the export with
// an outcome naming the table; so does a result that cannot be written. After
// a failure the writer is not committed: no half result takes the place of
// the target.
ExportOutcome exportSelectedBooks(db::Connection &catalogue, const CollectionFlags &flags, ResultWriter &writer,
                                  const Logs &logs, ExportProgress *progress = nullptr);

} // namespace tavrin::results
