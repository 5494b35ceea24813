#include "access/jet_usage_maps.h"

#include "core/file_io.h"

#include <algorithm>
#include <span>
#include <string>

namespace tavrin::access::jet {
namespace {

constexpr unsigned char kInlineMap = 0x00;
constexpr unsigned char kReferenceMap = 0x01;
constexpr std::size_t kInlineStart = 1;
constexpr std::size_t kInlineBits = 5;
constexpr std::size_t kReferencePages = 1;
constexpr std::size_t kMapPageBits = 4;

[[noreturn]] void damaged(std::uint32_t pointer)
{
    throw FileError("页使用表 " + std::to_string(pointer >> 8) + ":" + std::to_string(pointer & 0xff) +
                          " 已损坏");
}

bool bit(const unsigned char *bits, std::uint32_t i) { return (bits[i / 8] >> (i % 8) & 1) != 0; }
void setBit(unsigned char *bits, std::uint32_t i, bool on)
{
    const auto mask = static_cast<unsigned char>(1u << (i % 8));
    bits[i / 8] = static_cast<unsigned char>(on ? bits[i / 8] | mask : bits[i / 8] & ~mask);
}

std::span<unsigned char> mapRow(PageImage &image, std::uint32_t pointer)
{
    const auto row = image.row(pointer);
    if (row.size() < kInlineBits || (row[0] != kInlineMap && row[0] != kReferenceMap))
        damaged(pointer);
    return row;
}

std::uint32_t inlineCapacity(std::span<unsigned char> row)
{
    return static_cast<std::uint32_t>((row.size() - kInlineBits) * 8);
}

std::vector<std::uint32_t> inlinePages(std::span<unsigned char> row)
{
    std::vector<std::uint32_t> pages;
    const std::uint32_t start = get32(row.data() + kInlineStart);
    const std::uint32_t capacity = inlineCapacity(row);
    for (std::uint32_t i = 0; i < capacity; ++i)
        if (bit(row.data() + kInlineBits, i))
            pages.push_back(start + i);
    return pages;
}

// Every page of both lists, sorted, once each.
std::vector<std::uint32_t> merged(std::vector<std::uint32_t> a, const std::vector<std::uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

// Rewrites an inline map to hold exactly these pages from a start that
// covers them all; false when no start does.
bool writeInline(std::span<unsigned char> row, const std::vector<std::uint32_t> &pages)
{
    const std::uint32_t capacity = inlineCapacity(row);
    std::uint32_t start = get32(row.data() + kInlineStart);
    if (!pages.empty() && (pages.front() < start || pages.back() - start >= capacity)) {
        if (pages.back() - pages.front() >= capacity)
            return false;
        start = pages.front();
    }
    std::fill(row.begin() + kInlineBits, row.end(), 0);
    put32(row.data() + kInlineStart, start);
    for (std::uint32_t p : pages)
        setBit(row.data() + kInlineBits, p - start, true);
    return true;
}

std::uint32_t referenceSlots(std::span<unsigned char> row)
{
    return static_cast<std::uint32_t>((row.size() - kReferencePages) / 4);
}

unsigned char *mapPage(PageImage &image, std::uint32_t number, std::uint32_t pointer)
{
    unsigned char *p = image.page(number);
    if (p[0] != kUsageMapPage)
        damaged(pointer);
    return p;
}

// Sets the bits of pages in a reference map; with allocate, map pages that
// are missing are appended, otherwise pages they would cover are left out.
// Returns whether every page was set.
bool addReferencePages(PageImage &image, std::uint32_t pointer, const std::vector<std::uint32_t> &pages,
                       bool allocate)
{
    bool all = true;
    for (std::uint32_t page : pages) {
        const std::uint32_t slot = page / kPagesPerMapPage;
        auto row = mapRow(image, pointer);
        if (slot >= referenceSlots(row))
            throw FileError("页 " + std::to_string(page) + " 超出页使用表能记录的范围");
        std::uint32_t number = get32(row.data() + kReferencePages + 4 * slot);
        if (number == 0) {
            if (!allocate) {
                all = false;
                continue;
            }
            number = image.appendPage();
            unsigned char *fresh = image.page(number);
            fresh[0] = kUsageMapPage;
            fresh[1] = 0x01;
            // The append may have moved the image: find the row again.
            put32(mapRow(image, pointer).data() + kReferencePages + 4 * slot, number);
        }
        setBit(mapPage(image, number, pointer) + kMapPageBits, page % kPagesPerMapPage, true);
    }
    return all;
}

} // namespace

void checkUsageMap(PageImage &image, std::uint32_t pointer)
{
    const auto row = mapRow(image, pointer);
    if (row[0] != kReferenceMap)
        return;
    for (std::uint32_t slot = 0; slot < referenceSlots(row); ++slot)
        if (const std::uint32_t number = get32(row.data() + kReferencePages + 4 * slot); number != 0)
            mapPage(image, number, pointer);
}

void addOwnedPages(PageImage &image, std::uint32_t pointer, const std::vector<std::uint32_t> &pages)
{
    auto row = mapRow(image, pointer);
    if (row[0] == kReferenceMap) {
        addReferencePages(image, pointer, pages, true);
        return;
    }
    const auto all = merged(inlinePages(row), pages);
    if (writeInline(row, all))
        return;
    // Too far apart for one inline range: the same row becomes a list of map pages.
    if (all.back() / kPagesPerMapPage >= referenceSlots(row))
        throw FileError("页 " + std::to_string(all.back()) + " 超出页使用表能记录的范围");
    std::fill(row.begin(), row.end(), 0);
    row[0] = kReferenceMap;
    addReferencePages(image, pointer, all, true);
}

bool addPagesWithRoom(PageImage &image, std::uint32_t pointer, const std::vector<std::uint32_t> &pages)
{
    auto row = mapRow(image, pointer);
    if (row[0] == kReferenceMap)
        return addReferencePages(image, pointer, pages, false);
    return writeInline(row, merged(inlinePages(row), pages));
}

void markPagesUsed(PageImage &image, std::uint32_t first)
{
    const std::uint32_t end = image.pageCount();
    auto row = mapRow(image, kGlobalUsageMap);
    if (row[0] == kReferenceMap) {
        const std::uint32_t slots = referenceSlots(row);
        for (std::uint32_t page = first; page < end; ++page) {
            const std::uint32_t slot = page / kPagesPerMapPage;
            const std::uint32_t number =
                slot < slots ? get32(mapRow(image, kGlobalUsageMap).data() + kReferencePages + 4 * slot) : 0;
            if (number != 0)
                setBit(mapPage(image, number, kGlobalUsageMap) + kMapPageBits, page % kPagesPerMapPage, false);
        }
        return;
    }

    unsigned char *bits = row.data() + kInlineBits;
    const std::uint32_t start = get32(row.data() + kInlineStart);
    const std::uint32_t capacity = inlineCapacity(row);
    for (std::uint32_t page = std::max(first, start); page < end && page - start < capacity; ++page)
        setBit(bits, page - start, false);
    if (end - start <= capacity)
        return;

    // The file now ends past the range: move the range on so that the end
    // of the file sits in its middle. Pages before the new start are no
    // longer described, which only hides the few free ones there might be;
    // pages from the end of the file on are free.
    const std::uint32_t newStart = end - capacity / 2;
    const std::vector<unsigned char> old(bits, bits + (row.size() - kInlineBits));
    for (std::uint32_t i = 0; i < capacity; ++i) {
        const std::uint32_t page = newStart + i;
        const bool wasFree = page >= start && page - start < capacity && bit(old.data(), page - start);
        setBit(bits, i, page >= end || (page < first && wasFree));
    }
    put32(row.data() + kInlineStart, newStart);
}

} // namespace tavrin::access::jet
