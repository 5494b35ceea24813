#pragma once
// A whole Jet 4 or ACE database file held in memory as 4 KB pages, with the
// little-endian field access and row lookup that the Access result writer
// builds on. Every malformed structure is a ResultFileError.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrin::results::jet {

inline constexpr std::size_t kPageSize = 4096;

// Page types (first byte of a page).
inline constexpr unsigned char kDataPage = 0x01;
inline constexpr unsigned char kTableDefinitionPage = 0x02;
inline constexpr unsigned char kUsageMapPage = 0x05;

// A data page: type, 1, free space (2), owning table definition page (4),
// a write stamp (4), row count (2), then one 2-byte offset per row.
inline constexpr std::size_t kDataFreeSpace = 2;
inline constexpr std::size_t kDataOwner = 4;
inline constexpr std::size_t kDataRowCount = 12;
inline constexpr std::size_t kDataRowOffsets = 14;
// Row offsets carry flags (deleted, overflow) above the low 13 bits.
inline constexpr std::uint16_t kRowOffsetMask = 0x1fff;

inline std::uint16_t get16(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t get32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void put16(unsigned char *p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A row pointer as Jet stores it: the page number above a one-byte row number.
constexpr std::uint32_t rowPointer(std::uint32_t page, unsigned row) { return page << 8 | row; }

class PageImage {
public:
    // The bytes of a whole file; its size must be a whole number of pages.
    explicit PageImage(std::vector<unsigned char> bytes);

    std::uint32_t pageCount() const { return static_cast<std::uint32_t>(bytes_.size() / kPageSize); }
    // A page by number; the pointer is good until the next appendPage().
    unsigned char *page(std::uint32_t number);
    const unsigned char *page(std::uint32_t number) const;
    // Adds a zeroed page at the end of the file and returns its number.
    std::uint32_t appendPage();

    // The bytes of a row of a data page, from a row pointer (page << 8 | row).
    // Good until the next appendPage().
    std::span<unsigned char> row(std::uint32_t pointer);

    const std::vector<unsigned char> &bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

} // namespace tavrin::results::jet
