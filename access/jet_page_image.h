#pragma once
// A Jet 4 or ACE database file as 4 KB pages, with the little-endian field
// access and row lookup that the Access result writer builds on. Pages are
// held in memory; with a page file, pages that are done with (the data pages
// filled one after another) can be written to it and let go of, so that a
// large file is never held whole. Every malformed structure is a
// FileError.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tavrin::access::jet {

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

// Where pages that a PageImage lets go of are kept: a file with each page
// at its place (number * kPageSize).
class PageFile {
public:
    virtual ~PageFile() = default;
    // Throws FileError when the page cannot be written or read.
    virtual void writePage(std::uint32_t number, const unsigned char *bytes) = 0;
    virtual void readPage(std::uint32_t number, unsigned char *bytes) = 0;
};

class PageImage {
public:
    // The bytes of a whole file; its size must be a whole number of pages.
    explicit PageImage(const std::vector<unsigned char> &bytes);
    ~PageImage();
    PageImage(const PageImage &) = delete;
    PageImage &operator=(const PageImage &) = delete;

    std::uint32_t pageCount() const { return static_cast<std::uint32_t>(pages_.size()); }
    // A page by number, read back from the page file when it was let go of.
    // The pointer is good until the page is let go of.
    unsigned char *page(std::uint32_t number);
    const unsigned char *page(std::uint32_t number) const;
    // Adds a zeroed page at the end of the file and returns its number.
    std::uint32_t appendPage();

    // The bytes of a row of a data page, from a row pointer (page << 8 | row).
    // Good while its page is held.
    std::span<unsigned char> row(std::uint32_t pointer);

    // The whole file (pages let go of are read back).
    std::vector<unsigned char> bytes() const;

    // From now on pages may be let go of into file (which must outlive the
    // image, or the next setFile()).
    void setFile(PageFile *file) { file_ = file; }
    // Writes a page to the page file and frees its memory; without a page
    // file the page stays held. A page that cannot be written stays held.
    void letGo(std::uint32_t number);
    // Writes every page held to the page file.
    void writeHeld() const;

private:
    struct Page;
    std::vector<std::unique_ptr<Page>> pages_; // null: let go of, in the page file
    PageFile *file_ = nullptr;
};

} // namespace tavrin::access::jet
