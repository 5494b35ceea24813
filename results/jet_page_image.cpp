#include "results/jet_page_image.h"

#include "results/file_io.h"

#include <string>

namespace tavrin::results::jet {

PageImage::PageImage(std::vector<unsigned char> bytes) : bytes_(std::move(bytes))
{
    if (bytes_.empty() || bytes_.size() % kPageSize != 0)
        throw ResultFileError("文件大小不是整数个 4 KB 页");
}

unsigned char *PageImage::page(std::uint32_t number)
{
    if (number >= pageCount())
        throw ResultFileError("页号 " + std::to_string(number) + " 超出文件范围");
    return bytes_.data() + std::size_t{number} * kPageSize;
}

const unsigned char *PageImage::page(std::uint32_t number) const
{
    return const_cast<PageImage *>(this)->page(number);
}

std::uint32_t PageImage::appendPage()
{
    const std::uint32_t number = pageCount();
    bytes_.resize(bytes_.size() + kPageSize, 0);
    return number;
}

std::span<unsigned char> PageImage::row(std::uint32_t pointer)
{
    const std::uint32_t number = pointer >> 8;
    const unsigned index = pointer & 0xff;
    unsigned char *p = page(number);
    const unsigned rows = get16(p + kDataRowCount);
    if (p[0] != kDataPage || index >= rows || kDataRowOffsets + 2 * std::size_t{rows} > kPageSize)
        throw ResultFileError("行指针 " + std::to_string(number) + ":" + std::to_string(index) + " 无效");
    // Rows fill a page from its end: a row ends where the row before it starts.
    const std::size_t start = get16(p + kDataRowOffsets + 2 * index) & kRowOffsetMask;
    const std::size_t end =
        index == 0 ? kPageSize : get16(p + kDataRowOffsets + 2 * (index - 1)) & kRowOffsetMask;
    if (start < kDataRowOffsets + 2 * std::size_t{rows} || start > end || end > kPageSize)
        throw ResultFileError("页 " + std::to_string(number) + " 的行 " + std::to_string(index) + " 已损坏");
    return {p + start, end - start};
}

} // namespace tavrin::results::jet
