#pragma once
// Rows of a Jet 4 / ACE table and the data pages that hold them.
//
// A row: the number of columns it carries (2 bytes), the fixed-length part,
// the variable-length values one after another, the offset of their end,
// the offsets of the variable-length values from the last slot to the
// first, their count (2 bytes), and the null mask (one bit per column, 1 for
// a value). A data page fills with rows from its end towards its header.

#include "access/jet_page_image.h"
#include "access/jet_table_def.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::access::jet {

// The largest row a data page holds: the page less its header and one row offset.
inline constexpr std::size_t kMaxRowSize = kPageSize - kDataRowOffsets - 2;
// Row numbers are one byte in a row pointer.
inline constexpr unsigned kMaxRowsPerPage = 255;

// A row with the given stored values, one per column of the table definition
// in its order; nullopt leaves a column null (a yes/no column: No).
std::string packRow(const TableDef &table, const std::vector<std::optional<std::string>> &stored);

// Places rows on fresh data pages appended to the image; a page that is full
// is let go of (written to the image's page file, if it has one).
class DataPageWriter {
public:
    DataPageWriter(PageImage &image, std::uint32_t tableDefPage) : image_(image), owner_(tableDefPage) {}

    // Whether the row goes on the current page; otherwise add() starts a page.
    bool fitsCurrentPage(std::size_t rowSize) const;
    void add(const std::string &row);

    // The pages started so far, in order.
    const std::vector<std::uint32_t> &pages() const { return pages_; }
    // Free bytes on the last page (0 before the first row).
    std::size_t freeOnLastPage() const;

private:
    void startPage();

    PageImage &image_;
    std::uint32_t owner_;
    std::vector<std::uint32_t> pages_;
};

} // namespace tavrin::access::jet
