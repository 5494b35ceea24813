#pragma once
// The parts of a Jet 4 / ACE table definition that appending rows needs:
// the row count, the two usage maps, the index counts and every column's
// place in a row.

#include "access/jet_page_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::access::jet {

// Column types.
inline constexpr unsigned char kBooleanColumn = 0x01;
inline constexpr unsigned char kTextColumn = 0x0a;
inline constexpr unsigned char kComplexColumn = 0x12;

struct ColumnDef {
    std::string name; // UTF-8
    unsigned char type = 0;
    std::uint16_t number = 0;      // bit in the null mask (deleted columns counted)
    std::uint16_t varIndex = 0;    // slot in the table of variable-length values
    std::uint16_t fixedOffset = 0; // place in the fixed-length part of a row
    std::uint16_t length = 0;      // declared length in bytes (text: two per character)
    unsigned char flags = 0;
    unsigned char extraFlags = 0;

    bool fixedLength() const { return (flags & 0x01) != 0; }
    bool autoNumber() const { return (flags & (0x04 | 0x40)) != 0; }
    bool compressedText() const { return (extraFlags & 0x01) != 0; }
    bool calculated() const { return (extraFlags & 0xc0) == 0xc0; }
};

struct TableDef {
    std::uint32_t page = 0; // first page of the definition
    std::uint32_t rowCount = 0;
    std::uint16_t rowColumns = 0;      // columns a row carries (deleted ones included)
    std::uint16_t variableColumns = 0; // slots of the variable-length table
    std::uint32_t logicalIndexes = 0;
    std::uint32_t physicalIndexes = 0;
    std::uint32_t usedPagesMap = 0; // row pointers to the two usage maps
    std::uint32_t freePagesMap = 0;
    std::vector<ColumnDef> columns;

    // Bytes of the fixed-length part of a row.
    std::size_t fixedSize() const;
};

// Reads the definition that starts on page, following its continuation
// pages. Throws FileError for anything that does not hold together.
TableDef readTableDef(const PageImage &image, std::uint32_t page);

// Writes a new row count into the definition.
void writeRowCount(PageImage &image, std::uint32_t page, std::uint32_t rows);

} // namespace tavrin::access::jet
