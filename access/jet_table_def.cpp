#include "access/jet_table_def.h"

#include "core/file_io.h"
#include "access/jet_text.h"

#include <algorithm>
#include <string_view>

namespace tavrin::access::jet {
namespace {

// The definition header (Jet 4 and ACE).
constexpr std::size_t kNextPage = 4;
constexpr std::size_t kRowCount = 16;
constexpr std::size_t kMaxColumns = 41;
constexpr std::size_t kVariableColumns = 43;
constexpr std::size_t kColumnCount = 45;
constexpr std::size_t kLogicalIndexes = 47;
constexpr std::size_t kPhysicalIndexes = 51;
constexpr std::size_t kUsedPagesMap = 55;
constexpr std::size_t kFreePagesMap = 59;
constexpr std::size_t kIndexStatistics = 63;
constexpr std::size_t kIndexStatisticsSize = 12;
// Continuation pages repeat an 8-byte page header before their data.
constexpr std::size_t kContinuationHeader = 8;

// One column block.
constexpr std::size_t kColumnBlockSize = 25;
constexpr std::size_t kColumnType = 0;
constexpr std::size_t kColumnNumber = 5;
constexpr std::size_t kColumnVarIndex = 7;
constexpr std::size_t kColumnFlags = 15;
constexpr std::size_t kColumnExtraFlags = 16;
constexpr std::size_t kColumnFixedOffset = 21;
constexpr std::size_t kColumnLength = 23;

// Any definition beyond this many pages is taken as a loop.
constexpr std::uint32_t kMaxDefinitionPages = 64;

[[noreturn]] void damaged(const std::string &what)
{
    throw FileError("表定义已损坏（" + what + "）");
}

// The definition as one run of bytes: the first page whole, then each
// continuation page without its header, so that offsets past the first
// page run on into the next.
std::string definitionBytes(const PageImage &image, std::uint32_t page)
{
    const unsigned char *first = image.page(page);
    if (first[0] != kTableDefinitionPage)
        damaged("页 " + std::to_string(page) + " 不是表定义页");
    std::string bytes(reinterpret_cast<const char *>(first), kPageSize);
    std::uint32_t next = get32(first + kNextPage);
    for (std::uint32_t n = 1; next != 0; ++n) {
        if (n >= kMaxDefinitionPages)
            damaged("续页过多");
        const unsigned char *p = image.page(next);
        if (p[0] != kTableDefinitionPage)
            damaged("续页 " + std::to_string(next) + " 不是表定义页");
        bytes.append(reinterpret_cast<const char *>(p) + kContinuationHeader, kPageSize - kContinuationHeader);
        next = get32(p + kNextPage);
    }
    return bytes;
}

class Reader {
public:
    explicit Reader(const std::string &bytes) : bytes_(bytes) {}
    const unsigned char *at(std::size_t offset, std::size_t size) const
    {
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            damaged("字段超出定义范围");
        return reinterpret_cast<const unsigned char *>(bytes_.data()) + offset;
    }
    std::uint16_t u16(std::size_t offset) const { return get16(at(offset, 2)); }
    std::uint32_t u32(std::size_t offset) const { return get32(at(offset, 4)); }

private:
    const std::string &bytes_;
};

} // namespace

std::size_t TableDef::fixedSize() const
{
    std::size_t size = 0;
    for (const ColumnDef &c : columns)
        if (c.fixedLength() && c.type != kBooleanColumn)
            size = std::max<std::size_t>(size, std::size_t{c.fixedOffset} + c.length);
    return size;
}

TableDef readTableDef(const PageImage &image, std::uint32_t page)
{
    const std::string bytes = definitionBytes(image, page);
    const Reader r(bytes);

    TableDef def;
    def.page = page;
    def.rowCount = r.u32(kRowCount);
    def.rowColumns = r.u16(kMaxColumns);
    def.variableColumns = r.u16(kVariableColumns);
    const std::uint16_t columnCount = r.u16(kColumnCount);
    def.logicalIndexes = r.u32(kLogicalIndexes);
    def.physicalIndexes = r.u32(kPhysicalIndexes);
    def.usedPagesMap = r.u32(kUsedPagesMap);
    def.freePagesMap = r.u32(kFreePagesMap);
    if (def.physicalIndexes > 1000)
        damaged("索引数");

    std::size_t offset = kIndexStatistics + kIndexStatisticsSize * std::size_t{def.physicalIndexes};
    def.columns.resize(columnCount);
    for (ColumnDef &c : def.columns) {
        const unsigned char *b = r.at(offset, kColumnBlockSize);
        c.type = b[kColumnType];
        c.number = get16(b + kColumnNumber);
        c.varIndex = get16(b + kColumnVarIndex);
        c.flags = b[kColumnFlags];
        c.extraFlags = b[kColumnExtraFlags];
        c.fixedOffset = get16(b + kColumnFixedOffset);
        c.length = get16(b + kColumnLength);
        offset += kColumnBlockSize;
    }
    for (ColumnDef &c : def.columns) {
        const std::uint16_t size = r.u16(offset);
        const unsigned char *name = r.at(offset + 2, size);
        c.name = decodeText(std::string_view(reinterpret_cast<const char *>(name), size));
        offset += 2 + std::size_t{size};
    }

    // Every column must have its own place in a row.
    std::vector<bool> numbers(def.rowColumns, false);
    std::vector<bool> slots(def.variableColumns, false);
    for (const ColumnDef &c : def.columns) {
        if (c.number >= def.rowColumns || numbers[c.number])
            damaged("列 " + c.name + " 的序号");
        numbers[c.number] = true;
        if (!c.fixedLength()) {
            if (c.varIndex >= def.variableColumns || slots[c.varIndex])
                damaged("列 " + c.name + " 的变长序号");
            slots[c.varIndex] = true;
        } else if (c.type != kBooleanColumn && std::size_t{c.fixedOffset} + c.length > kPageSize) {
            damaged("列 " + c.name + " 的定长位置");
        }
    }
    return def;
}

void writeRowCount(PageImage &image, std::uint32_t page, std::uint32_t rows)
{
    put32(image.page(page) + kRowCount, rows);
}

} // namespace tavrin::access::jet
