#pragma once
// Reading an Excel result back (for a merge): the books of a workbook
// written by XlsxResultWriter, or of one a librarian has worked on since,
// found by the names of its header row. The totals row ("合计" under ISBN)
// is not a book. 定价 is read as a price (empty or unreadable: none), 复本数
// as a whole number (empty or unreadable: 1), KX号 as the book number.

#include "results/pick_row.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin::results {

class XlsxResultReader {
public:
    // Opens the workbook's first sheet and finds its header row. Throws
    // FileError naming the file when it is no .xlsx workbook, cannot
    // be read or has no header row.
    explicit XlsxResultReader(const std::filesystem::path &file);
    ~XlsxResultReader();
    XlsxResultReader(const XlsxResultReader &) = delete;
    XlsxResultReader &operator=(const XlsxResultReader &) = delete;

    // The next book; nothing at the end. Throws FileError naming the
    // file and the row when a row cannot be read.
    std::optional<PickRow> next();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Every book of the file, in row order. Throws FileError.
std::vector<PickRow> readXlsxResult(const std::filesystem::path &file);

} // namespace tavrin::results
