#include "access/jet_page_image.h"

#include "core/file_io.h"

#include <cstring>
#include <string>

namespace tavrin::access::jet {

struct PageImage::Page {
    unsigned char bytes[kPageSize];
};

PageImage::PageImage(const std::vector<unsigned char> &bytes)
{
    if (bytes.empty() || bytes.size() % kPageSize != 0)
        throw FileError("文件大小不是整数个 4 KB 页");
    pages_.reserve(bytes.size() / kPageSize);
    for (std::size_t offset = 0; offset < bytes.size(); offset += kPageSize) {
        auto page = std::make_unique_for_overwrite<Page>();
        std::memcpy(page->bytes, bytes.data() + offset, kPageSize);
        pages_.push_back(std::move(page));
    }
}

PageImage::~PageImage() = default;

unsigned char *PageImage::page(std::uint32_t number)
{
    if (number >= pageCount())
        throw FileError("页号 " + std::to_string(number) + " 超出文件范围");
    std::unique_ptr<Page> &held = pages_[number];
    if (!held) {
        if (!file_)
            throw FileError("页 " + std::to_string(number) + " 已写出，不能再读");
        auto page = std::make_unique_for_overwrite<Page>();
        file_->readPage(number, page->bytes);
        held = std::move(page);
    }
    return held->bytes;
}

const unsigned char *PageImage::page(std::uint32_t number) const
{
    return const_cast<PageImage *>(this)->page(number);
}

std::uint32_t PageImage::appendPage()
{
    const std::uint32_t number = pageCount();
    pages_.push_back(std::make_unique<Page>()); // zeroed
    return number;
}

std::vector<unsigned char> PageImage::bytes() const
{
    std::vector<unsigned char> out;
    out.reserve(std::size_t{pageCount()} * kPageSize);
    for (std::uint32_t number = 0; number < pageCount(); ++number) {
        const unsigned char *p = page(number);
        out.insert(out.end(), p, p + kPageSize);
    }
    return out;
}

void PageImage::letGo(std::uint32_t number)
{
    if (!file_ || number >= pageCount() || !pages_[number])
        return;
    file_->writePage(number, pages_[number]->bytes);
    pages_[number].reset();
}

void PageImage::writeHeld() const
{
    if (!file_)
        return;
    for (std::uint32_t number = 0; number < pageCount(); ++number)
        if (pages_[number])
            file_->writePage(number, pages_[number]->bytes);
}

std::span<unsigned char> PageImage::row(std::uint32_t pointer)
{
    const std::uint32_t number = pointer >> 8;
    const unsigned index = pointer & 0xff;
    unsigned char *p = page(number);
    const unsigned rows = get16(p + kDataRowCount);
    if (p[0] != kDataPage || index >= rows || kDataRowOffsets + 2 * std::size_t{rows} > kPageSize)
        throw FileError("行指针 " + std::to_string(number) + ":" + std::to_string(index) + " 无效");
    // Rows fill a page from its end: a row ends where the row before it starts.
    const std::size_t start = get16(p + kDataRowOffsets + 2 * index) & kRowOffsetMask;
    const std::size_t end =
        index == 0 ? kPageSize : get16(p + kDataRowOffsets + 2 * (index - 1)) & kRowOffsetMask;
    if (start < kDataRowOffsets + 2 * std::size_t{rows} || start > end || end > kPageSize)
        throw FileError("页 " + std::to_string(number) + " 的行 " + std::to_string(index) + " 已损坏");
    return {p + start, end - start};
}

} // namespace tavrin::access::jet
