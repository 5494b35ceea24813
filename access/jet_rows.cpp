#include "access/jet_rows.h"

#include "core/file_io.h"

#include <algorithm>
#include <cstring>

namespace tavrin::access::jet {
namespace {

void append16(std::string &out, std::size_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8 & 0xff);
}

} // namespace

std::string packRow(const TableDef &table, const std::vector<std::optional<std::string>> &stored)
{
    std::string row;
    append16(row, table.rowColumns);
    std::string nullMask((table.rowColumns + 7u) / 8u, '\0');

    const std::size_t fixedStart = row.size();
    row.resize(fixedStart + table.fixedSize(), '\0');
    std::vector<const std::string *> slotValues(table.variableColumns, nullptr);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnDef &c = table.columns[i];
        if (!stored[i])
            continue;
        nullMask[c.number / 8u] = static_cast<char>(nullMask[c.number / 8u] | 1 << (c.number % 8u));
        if (!c.fixedLength())
            slotValues[c.varIndex] = &*stored[i];
        else if (c.type != kBooleanColumn)
            std::memcpy(row.data() + fixedStart + c.fixedOffset, stored[i]->data(),
                        std::min<std::size_t>(stored[i]->size(), c.length));
    }

    if (table.variableColumns > 0) {
        std::vector<std::size_t> starts(table.variableColumns);
        for (std::size_t slot = 0; slot < slotValues.size(); ++slot) {
            starts[slot] = row.size();
            if (slotValues[slot])
                row += *slotValues[slot];
        }
        append16(row, row.size()); // end of the variable-length values
        for (std::size_t slot = starts.size(); slot-- > 0;)
            append16(row, starts[slot]);
        append16(row, table.variableColumns);
    }
    row += nullMask;
    return row;
}

bool DataPageWriter::fitsCurrentPage(std::size_t rowSize) const
{
    if (pages_.empty())
        return false;
    const unsigned char *p = image_.page(pages_.back());
    return get16(p + kDataRowCount) < kMaxRowsPerPage && get16(p + kDataFreeSpace) >= rowSize + 2;
}

std::size_t DataPageWriter::freeOnLastPage() const
{
    return pages_.empty() ? 0 : get16(image_.page(pages_.back()) + kDataFreeSpace);
}

void DataPageWriter::startPage()
{
    // The page before is full: nothing but commit's bookkeeping, which only
    // looks at the last page, reads it again.
    if (!pages_.empty())
        image_.letGo(pages_.back());
    const std::uint32_t number = image_.appendPage();
    unsigned char *p = image_.page(number);
    p[0] = kDataPage;
    p[1] = 0x01;
    put16(p + kDataFreeSpace, static_cast<std::uint16_t>(kPageSize - kDataRowOffsets));
    put32(p + kDataOwner, owner_);
    pages_.push_back(number);
}

void DataPageWriter::add(const std::string &row)
{
    if (row.size() > kMaxRowSize)
        throw FileError("一行 " + std::to_string(row.size()) + " 字节，超过一页能容纳的 " +
                              std::to_string(kMaxRowSize) + " 字节");
    if (!fitsCurrentPage(row.size()))
        startPage();
    unsigned char *p = image_.page(pages_.back());
    const unsigned rows = get16(p + kDataRowCount);
    const std::size_t top =
        rows == 0 ? kPageSize : get16(p + kDataRowOffsets + 2 * (rows - 1u)) & kRowOffsetMask;
    const std::size_t start = top - row.size();
    std::memcpy(p + start, row.data(), row.size());
    put16(p + kDataRowOffsets + 2 * rows, static_cast<std::uint16_t>(start));
    put16(p + kDataRowCount, static_cast<std::uint16_t>(rows + 1));
    put16(p + kDataFreeSpace, static_cast<std::uint16_t>(start - (kDataRowOffsets + 2 * (rows + 1u))));
}

} // namespace tavrin::access::jet
