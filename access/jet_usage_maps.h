#pragma once
// The page bookkeeping of a Jet 4 / ACE file.
//
// A usage map is a row of a data page. Type 0 (inline): the type byte, the
// first page it covers (4 bytes), then one bit per page from there. Type 1
// (reference): the type byte, then 4-byte numbers of map pages (page type
// 5, a 4-byte header then bits), the i-th covering pages from
// i * kPagesPerMapPage on. Bits run from the low bit of each byte.
//
// A table has two: the pages it owns (readers walk its rows through it) and
// the pages it owns that have room for more rows. The database has one more,
// on page 1, where a set bit marks a page that is free (never used, or given
// back), pages past the end of the file included.

#include "access/jet_page_image.h"

#include <cstdint>
#include <vector>

namespace tavrin::access::jet {

inline constexpr std::uint32_t kPagesPerMapPage = (kPageSize - 4) * 8;
// The database's map of free pages: page 1, row 0.
inline constexpr std::uint32_t kGlobalUsageMap = rowPointer(1, 0);

// Throws FileError unless the row pointer leads to a usage map whose
// map pages, if any, are map pages.
void checkUsageMap(PageImage &image, std::uint32_t mapPointer);

// Adds pages to a table's map of owned pages. An inline map moves its first
// page or becomes a reference map when the pages do not fit otherwise; map
// pages it needs are appended to the image. Throws FileError when the
// map cannot cover the pages.
void addOwnedPages(PageImage &image, std::uint32_t mapPointer, const std::vector<std::uint32_t> &pages);

// Adds pages to a table's map of pages with room, when its inline form can
// hold them; that map is never turned into a reference map. Returns whether
// the pages were added; a page left out only means new rows do not go there.
bool addPagesWithRoom(PageImage &image, std::uint32_t mapPointer, const std::vector<std::uint32_t> &pages);

// Marks the pages from first up to the end of the file as used in the
// database's map of free pages. An inline map whose range ends before the
// end of the file moves on, as the file grows, so that it covers the end.
void markPagesUsed(PageImage &image, std::uint32_t first);

} // namespace tavrin::access::jet
