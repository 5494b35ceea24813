#pragma once
// The export of the selected books: every book whose 选中标志 is '1', in
// the collections whose 选择标志 is '1' and in any other that holds a
// selected book, collection by collection in the export order, written
// through a result writer. No window is involved: progress goes through
// ExportProgress, failures come back in the outcome.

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

// The collections that take part, indexed by 编号 - 1: those whose 选择标志
// (of the first row of each 编号 of 图书馆表) is "1", and those that hold a
// selected book whatever their flag says, so that the export writes every
// book the selection counter counts. Throws ExportError when 图书馆表 cannot
// be read or a number has no row.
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
