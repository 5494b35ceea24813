#include "access/access_reader.h"

#include "core/ascii.h"
#include "core/gbk.h"

#include <mdbtools.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

namespace tavrin::access {

namespace {

// The file header: a page-type byte and three magic bytes, the engine name at
// offset 4, the version byte at 0x14.
constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::string_view kJetName{"Standard Jet DB\0", 16};
constexpr std::string_view kAceName{"Standard ACE DB\0", 16};

// libmdb's buffer for the values it converts itself (numbers, dates).
constexpr std::size_t kBindSize = 256 * 1024;

// Both date formats the same, so that a column's "short date" property does
// not change how its values read.
constexpr const char *kDateFormat = "%Y-%m-%d %H:%M:%S";

// Row offsets on a data page carry flag bits above the offset.
constexpr int kRowOffsetMask = 0x1fff;
constexpr int kDeletedRow = 0x4000;

// The table definition of MSysObjects, the list of all objects.
constexpr unsigned long kSystemCataloguePage = 2;

// libmdb cracks a row into a field array of this many entries.
constexpr unsigned int kMaxColumns = MDB_MAX_COLS;
// Access keeps at most 28 decimal digits in a decimal column.
constexpr int kMaxNumericPrecision = 28;
// Access dates run from 1 January 100 to 31 December 9999, counted in days
// from 30 December 1899.
constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958466.0;

// The header of a memo or OLE value: a 24-bit length and flag bits.
constexpr std::uint32_t kInlineValue = 0x80000000u;
constexpr std::uint32_t kSinglePageValue = 0x40000000u;
constexpr std::uint32_t kLongValueFlags = 0xff000000u;
constexpr std::uint32_t kLongValueLength = 0x00ffffffu;

struct MdbCloser {
    void operator()(MdbHandle *mdb) const { mdb_close(mdb); }
};
using MdbPtr = std::unique_ptr<MdbHandle, MdbCloser>;

struct TableDefFree {
    void operator()(MdbTableDef *table) const { mdb_free_tabledef(table); }
};
using TableDefPtr = std::unique_ptr<MdbTableDef, TableDefFree>;

struct GFree {
    void operator()(void *p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

struct Free {
    void operator()(void *p) const { std::free(p); }
};

std::string hex(const unsigned char *bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xf];
    }
    return out;
}

// Shortest text that reads back as the same number, independent of the
// process locale (libmdb's own printf would follow LC_NUMERIC).
template <typename Float>
std::string floatText(Float value)
{
    std::array<char, 64> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    if (ec != std::errc())
        return {};
    return std::string(buf.data(), end);
}

iconv_t openIconv(const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw AccessError(std::string("cannot convert text from ") + from + " to " + to);
    return cd;
}

// libmdb chooses its text conversion from the environment (MDBICONV,
// MDB_JET3_CHARSET) and the file's code page when it opens a file. Replace
// both converters so that the result depends on the file alone: Jet 4 and ACE
// text is UTF-16 in the file and comes out as UTF-8; Jet 3 text is passed
// through byte for byte (Latin-1 to Latin-1 maps every byte to itself) and
// decoded as GBK here.
void setConverters(MdbHandle *mdb, Format format)
{
    mdb_iconv_close(mdb);
    mdb->iconv_in = reinterpret_cast<iconv_t>(-1);
    mdb->iconv_out = reinterpret_cast<iconv_t>(-1);
    if (format == Format::Jet3) {
        mdb->iconv_in = openIconv("ISO-8859-1", "ISO-8859-1");
        mdb->iconv_out = openIconv("ISO-8859-1", "ISO-8859-1");
    } else {
        mdb->iconv_in = openIconv("UTF-8", "UTF-16LE");
        mdb->iconv_out = openIconv("UTF-16LE", "UTF-8");
    }
}

std::uint32_t littleEndian32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void appendUtf8(std::string &out, std::uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// Jet 4 and ACE text: UTF-16LE, or, after the marker FF FE, "compressed":
// one byte per character below U+0100, with a zero byte switching between
// one-byte and two-byte characters. A lone surrogate becomes U+FFFD and an
// odd last byte is dropped.
std::string unicodeText(std::string_view stored)
{
    std::vector<std::uint16_t> units;
    units.reserve(stored.size());
    const auto *p = reinterpret_cast<const unsigned char *>(stored.data());
    const std::size_t n = stored.size();
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        bool compressed = true;
        for (std::size_t i = 2; i < n;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                units.push_back(p[i++]);
            } else if (i + 1 < n) {
                units.push_back(std::uint16_t(p[i] | (p[i + 1] << 8)));
                i += 2;
            } else {
                break;
            }
        }
    } else {
        for (std::size_t i = 0; i + 1 < n; i += 2)
            units.push_back(std::uint16_t(p[i] | (p[i + 1] << 8)));
    }
    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        if (u >= 0xd800 && u < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
            appendUtf8(out, 0x10000 + ((u - 0xd800) << 10) + (units[i + 1] - 0xdc00));
            ++i;
        } else if (u >= 0xd800 && u < 0xe000) {
            appendUtf8(out, 0xfffd);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

bool isInteger(int type)
{
    return type == MDB_BYTE || type == MDB_INT || type == MDB_LONGINT;
}

} // namespace

Format detectFormat(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Format::NotAccess;
    std::array<char, kVersionOffset + 1> header{};
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    if (in.gcount() != static_cast<std::streamsize>(header.size()))
        return Format::NotAccess;
    const std::string_view name(header.data() + kNameOffset, kJetName.size());
    if (name != kJetName && name != kAceName)
        return Format::NotAccess;
    switch (static_cast<unsigned char>(header[kVersionOffset])) {
    case 0:
        return Format::Jet3;
    case 1:
        return Format::Jet4;
    default:
        return Format::Ace;
    }
}

namespace {

// An open Access file: the libmdb handle and its user tables.
struct OpenFile {
    struct Entry {
        std::string name; // UTF-8
        MdbCatalogEntry *entry;
    };

    std::string file; // for messages
    Format format = Format::NotAccess;
    MdbPtr mdb;
    std::vector<Entry> tables;
    std::uint64_t pages = 0; // pages in the file

    AccessError error(const std::string &what) const
    {
        return AccessError("cannot read the Access file " + file + ": " + what);
    }

    // A name as libmdb converted it, as UTF-8; the name is cut at its buffer.
    template <std::size_t N>
    std::string name(const char (&converted)[N]) const
    {
        const std::string_view bytes(converted, strnlen(converted, N));
        return format == Format::Jet3 ? fromGbk(bytes) : std::string(bytes);
    }

    // Stored text as UTF-8: GBK bytes in Jet 3, UTF-16 (possibly compressed)
    // in Jet 4 and ACE.
    std::string text(std::string_view stored) const
    {
        return format == Format::Jet3 ? fromGbk(stored) : unicodeText(stored);
    }

    const Entry *find(std::string_view name) const
    {
        for (const Entry &e : tables)
            if (equalsIgnoringAsciiCase(e.name, name))
                return &e;
        return nullptr;
    }
};

// Runs f and turns every fault that is not already an AccessError into one
// that names the file and what was being done.
template <class F>
auto guarded(const OpenFile &impl, const std::string &doing, F &&f)
{
    try {
        return f();
    } catch (const AccessError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw impl.error(doing + ": out of memory");
    } catch (const std::exception &e) {
        throw impl.error(doing + ": " + e.what());
    }
}

// The pages a table's usage map marks as the table's, read here with every
// bound checked: a map of type 0 is a first page number and a bitmap; a map
// of type 1 lists map pages, each a bitmap of the pages after the last one's.
// A map of another type is not understood, and every page of the file is
// looked at, as libmdb does. The pages come in ascending order, each once.
std::vector<std::uint32_t> usageMapPages(const OpenFile &file, const MdbTableDef &table, const std::string &what)
{
    MdbHandle *mdb = file.mdb.get();
    const unsigned char *map = table.usage_map;
    const std::size_t size = map ? table.map_sz : 0;
    std::vector<std::uint32_t> pages;
    // libmdb looks at the map's type byte without checking that there is one.
    if (size == 0)
        throw file.error(what + " has no usage map");
    auto add = [&](std::uint64_t page) {
        if (page >= file.pages)
            throw file.error("the usage map of " + what + " names page " + std::to_string(page) +
                             " beyond the end of the file");
        pages.push_back(static_cast<std::uint32_t>(page));
    };
    if (map[0] == 0) {
        if (size < 5)
            throw file.error("the usage map of " + what + " is cut short");
        const std::uint64_t first = littleEndian32(map + 1);
        for (std::size_t bit = 0; bit < (size - 5) * 8; ++bit)
            if (map[5 + bit / 8] & (1u << (bit % 8)))
                add(first + bit);
    } else if (map[0] == 1) {
        const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
        const std::size_t bitsPerMapPage = (pageSize - 4) * 8;
        for (std::size_t index = 0; index < (size - 1) / 4; ++index) {
            const std::uint32_t mapPage = littleEndian32(map + 1 + 4 * index);
            if (mapPage == 0)
                continue;
            if (mapPage >= file.pages || mdb_read_alt_pg(mdb, mapPage) != mdb->fmt->pg_size)
                throw file.error("the usage map of " + what + " names the missing map page " +
                                 std::to_string(mapPage));
            const unsigned char *bits = mdb->alt_pg_buf + 4;
            for (std::size_t bit = 0; bit < bitsPerMapPage; ++bit)
                if (bits[bit / 8] & (1u << (bit % 8)))
                    add(std::uint64_t(index) * bitsPerMapPage + bit);
        }
    } else {
        for (std::uint64_t page = 1; page < file.pages; ++page)
            pages.push_back(static_cast<std::uint32_t>(page));
    }
    return pages;
}

// libmdb reads the table list from the system table MSysObjects, walking its
// usage map without checking it; the map is checked here first.
void checkSystemCatalogue(const OpenFile &file)
{
    MdbCatalogEntry entry{};
    entry.mdb = file.mdb.get();
    std::strncpy(entry.object_name, "MSysObjects", MDB_MAX_OBJ_NAME);
    entry.object_type = MDB_TABLE;
    entry.table_pg = kSystemCataloguePage;
    const TableDefPtr table(mdb_read_table(&entry));
    if (!table)
        throw file.error("its table list cannot be read");
    usageMapPages(file, *table, "the table list");
}

// One table being read page by page, row by row. Every offset and size that
// libmdb reads from a row is checked here first, so that libmdb's row
// cracking stays inside the row, and every field it hands back is checked
// again before a byte of it is read.
class TableReader {
public:
    TableReader(const OpenFile &file, const OpenFile::Entry &entry) : file_(file), name_(entry.name)
    {
        mdb_ = file.mdb.get();
        table_.reset(mdb_read_table(entry.entry));
        if (!table_)
            throw error("the definition of the table " + name_ + " cannot be read");
        if (!mdb_read_columns(table_.get()))
            throw error("the columns of the table " + name_ + " cannot be read");
        checkColumns();
        findDataPages();
    }

    const std::vector<Column> &columns() const { return columns_; }

    // The next row into values; false at the end of the table.
    bool next(Row &values)
    {
        // libmdb reads nothing of a table whose definition counts no rows.
        if (table_->num_rows == 0 || cols_.empty())
            return false;
        for (;;) {
            while (!pageLoaded_ || rowIndex_ >= rowsOnPage_) {
                if (nextPage_ >= dataPages_.size())
                    return false;
                page_ = dataPages_[nextPage_++];
                pageLoaded_ = loadDataPage(page_);
            }
            if (readRow(rowIndex_++, values))
                return true;
        }
    }

private:
    const OpenFile &file_;
    std::string name_;
    MdbHandle *mdb_ = nullptr;
    TableDefPtr table_;
    std::vector<MdbColumn *> cols_;
    std::vector<Column> columns_;
    std::vector<MdbField> fields_;
    std::vector<std::uint32_t> dataPages_; // from the usage map, ascending
    std::size_t nextPage_ = 0;
    std::uint32_t page_ = 0;
    bool pageLoaded_ = false;
    std::size_t rowsOnPage_ = 0;
    std::size_t rowIndex_ = 0;

    AccessError error(const std::string &what) const { return file_.error(what); }
    AccessError badColumn(const MdbColumn *col, const std::string &what) const
    {
        return error("the table " + name_ + " has a bad definition of its column " + file_.name(col->name) + " (" +
                     what + ")");
    }
    AccessError corruptRow(const std::string &what) const
    {
        return error("the table " + name_ + " has a corrupt row (page " + std::to_string(page_) +
                     ", row " + std::to_string(rowIndex_ - 1) + "): " + what);
    }

    std::size_t pageSize() const { return static_cast<std::size_t>(mdb_->fmt->pg_size); }
    std::size_t rowCountOffset() const { return mdb_->fmt->row_count_offset; }
    bool jet3() const { return file_.format == Format::Jet3; }
    unsigned int byteAt(std::size_t pos) const { return mdb_->pg_buf[pos]; }
    unsigned int int16At(std::size_t pos) const { return mdb_->pg_buf[pos] | (mdb_->pg_buf[pos + 1] << 8); }

    void findDataPages()
    {
        dataPages_ = usageMapPages(file_, *table_, "the table " + name_);
    }

    // Reads a page; true when it is a data page of this table (others the
    // map may name are passed over, as libmdb does).
    bool loadDataPage(std::uint32_t page)
    {
        if (mdb_read_pg(mdb_, page) != mdb_->fmt->pg_size)
            throw error("the table " + name_ + " names the missing page " + std::to_string(page));
        if (mdb_->pg_buf[0] != MDB_PAGE_DATA || littleEndian32(mdb_->pg_buf + 4) != table_->entry->table_pg)
            return false;
        rowIndex_ = 0;
        rowsOnPage_ = int16At(rowCountOffset());
        if (rowCountOffset() + 2 + 2 * rowsOnPage_ > pageSize())
            throw error("the table " + name_ + " has a corrupt data page (page " + std::to_string(page) + ")");
        return true;
    }

    void checkColumns()
    {
        MdbTableDef *table = table_.get();
        if (!table->columns || table->num_cols != table->columns->len)
            throw error("the table " + name_ + " has a bad column count");
        // libmdb cracks a row into a field array of MDB_MAX_COLS entries.
        if (table->num_cols > kMaxColumns)
            throw error("the table " + name_ + " has " + std::to_string(table->num_cols) + " columns, more than " +
                        std::to_string(kMaxColumns));
        for (unsigned int i = 0; i < table->num_cols; ++i) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
            if (!col)
                throw error("the table " + name_ + " has a bad column count");
            // The column number picks the column's bit in a row's null mask.
            if (col->col_num < 0 || static_cast<unsigned int>(col->col_num) >= kMaxColumns)
                throw badColumn(col, "column number " + std::to_string(col->col_num));
            if (col->col_size < 0 || col->fixed_offset < 0 ||
                (col->is_fixed && static_cast<std::size_t>(col->fixed_offset) + static_cast<std::size_t>(col->col_size) >
                                      pageSize()))
                throw badColumn(col, "size " + std::to_string(col->col_size) + " at offset " +
                                         std::to_string(col->fixed_offset));
            if (col->col_type == MDB_NUMERIC &&
                (col->col_prec < 0 || col->col_prec > kMaxNumericPrecision || col->col_scale < 0 ||
                 col->col_scale > kMaxNumericPrecision))
                throw badColumn(col, "precision " + std::to_string(col->col_prec) + ", scale " +
                                         std::to_string(col->col_scale));
            cols_.push_back(col);
            columns_.push_back({file_.name(col->name), isInteger(col->col_type)});
        }
        fields_.resize(cols_.size());
    }

    // Checks what libmdb's row cracking will read of the row at start (size
    // bytes): the column count, the null mask, the variable-column count and
    // the table of variable-column offsets must all lie inside the row.
    void checkRowLayout(std::size_t start, std::size_t size) const
    {
        const auto countSize = static_cast<std::int64_t>(jet3() ? 1 : 2);
        const auto rowStart = static_cast<std::int64_t>(start);
        const auto rowEnd = rowStart + static_cast<std::int64_t>(size) - 1;
        if (static_cast<std::int64_t>(size) < countSize + 1)
            throw corruptRow("it is " + std::to_string(size) + " bytes long");
        const unsigned int rowCols = jet3() ? byteAt(start) : int16At(start);
        const auto mask = static_cast<std::int64_t>((rowCols + 7) / 8);
        if (countSize + mask + (jet3() ? 0 : 1) >= static_cast<std::int64_t>(size))
            throw corruptRow("its null mask of " + std::to_string(rowCols) + " columns does not fit");
        if (table_->num_var_cols == 0)
            return;
        // The variable-column count sits just below the null mask.
        const std::int64_t countAt = jet3() ? rowEnd - mask : rowEnd - mask - 1;
        if (countAt < rowStart + countSize)
            throw corruptRow("its variable-column count does not fit");
        const std::int64_t varCols = jet3() ? byteAt(static_cast<std::size_t>(countAt))
                                            : int16At(static_cast<std::size_t>(countAt));
        if (!jet3()) {
            // Offsets of two bytes each below the count, one more than the columns.
            if (rowEnd - mask - 3 - 2 * varCols < rowStart + countSize)
                throw corruptRow("its " + std::to_string(varCols) + " variable-column offsets do not fit");
            return;
        }
        // Jet 3: one-byte offsets below a table of "jumps" that add 256 each.
        const std::int64_t jumps = (static_cast<std::int64_t>(size) - 1) / 256;
        const std::int64_t offsetsTop = rowEnd - mask - jumps - 1;
        if (rowEnd - mask - jumps < rowStart + countSize || offsetsTop - varCols < rowStart + countSize)
            throw corruptRow("its " + std::to_string(varCols) + " variable-column offsets do not fit");
    }

    // The minimum number of bytes a fixed-size value of the type takes.
    static std::size_t valueSize(int type)
    {
        switch (type) {
        case MDB_BYTE:
            return 1;
        case MDB_INT:
            return 2;
        case MDB_LONGINT:
        case MDB_COMPLEX:
        case MDB_FLOAT:
            return 4;
        case MDB_MONEY:
        case MDB_DOUBLE:
        case MDB_DATETIME:
            return 8;
        case MDB_REPID:
            return 16;
        case MDB_NUMERIC:
            return 17;
        default:
            return 0;
        }
    }

    bool readRow(std::size_t index, Row &values)
    {
        int start = 0;
        std::size_t size = 0;
        if (mdb_find_row(mdb_, static_cast<int>(index), &start, &size) != 0)
            throw corruptRow("its offset lies outside the page");
        // libmdb skips empty and deleted rows.
        if (size == 0 || (start & kDeletedRow))
            return false;
        const auto rowStart = static_cast<std::size_t>(start & kRowOffsetMask);
        if (rowStart < rowCountOffset() + 2 + 2 * rowsOnPage_ || rowStart + size > pageSize())
            throw corruptRow("it lies outside the page's row area");
        checkRowLayout(rowStart, size);

        const int rowCols = mdb_crack_row(table_.get(), static_cast<int>(rowStart), size, fields_.data());
        if (rowCols < 0)
            throw corruptRow("libmdb cannot take it apart");

        values.assign(cols_.size(), std::nullopt);
        const std::size_t dataStart = rowStart + (jet3() ? 1 : 2);
        const std::size_t rowEnd = rowStart + size;
        for (std::size_t i = 0; i < cols_.size(); ++i) {
            MdbField &field = fields_[i];
            MdbColumn *col = cols_[i];
            // A column added after the row was written has no bit in its mask.
            if (col->col_num >= rowCols)
                field.is_null = 1;
            if (col->col_type == MDB_BOOL) {
                values[i] = std::string(field.is_null ? "0" : "1");
                continue;
            }
            if (field.is_null)
                continue;
            if (field.siz < 0 || field.start < 0 || static_cast<std::size_t>(field.start) < dataStart ||
                static_cast<std::size_t>(field.start) + static_cast<std::size_t>(field.siz) > rowEnd)
                throw corruptRow("the value of the column " + columns_[i].name + " lies outside the row (" +
                                 std::to_string(field.siz) + " bytes at offset " + std::to_string(field.start) + ")");
            if (static_cast<std::size_t>(field.siz) < valueSize(col->col_type))
                throw corruptRow("the value of the column " + columns_[i].name + " is " +
                                 std::to_string(field.siz) + " bytes long");
            values[i] = value(col, field, columns_[i].name);
        }
        return true;
    }

    std::string value(MdbColumn *col, const MdbField &field, const std::string &column) const
    {
        const unsigned char *bytes = mdb_->pg_buf + field.start;
        const auto size = static_cast<std::size_t>(field.siz);
        switch (col->col_type) {
        case MDB_FLOAT:
            return floatText(mdb_get_single(mdb_->pg_buf, field.start));
        case MDB_DOUBLE:
            return floatText(mdb_get_double(mdb_->pg_buf, field.start));
        case MDB_DATETIME: {
            const double days = mdb_get_double(mdb_->pg_buf, field.start);
            if (!std::isfinite(days) || days < kFirstDay || days > kLastDay)
                throw corruptRow("the date in the column " + column + " is out of range");
            return libmdbText(col, field);
        }
        case MDB_NUMERIC: {
            GString s(mdb_numeric_to_string(mdb_, field.start, col->col_scale, col->col_prec));
            return std::string(s ? s.get() : "");
        }
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_COMPLEX:
        case MDB_MONEY:
        case MDB_REPID:
            return libmdbText(col, field);
        case MDB_BINARY:
            return hex(bytes, size);
        case MDB_TEXT:
            return file_.text(std::string_view(reinterpret_cast<const char *>(bytes), size));
        case MDB_MEMO:
            return file_.text(longValue(bytes, size, column));
        case MDB_OLE: {
            const std::string data = longValue(bytes, size, column);
            return hex(reinterpret_cast<const unsigned char *>(data.data()), data.size());
        }
        default:
            return std::string();
        }
    }

    std::string libmdbText(MdbColumn *col, const MdbField &field) const
    {
        GString s(mdb_col_to_string(mdb_, mdb_->pg_buf, field.start, col->col_type, field.siz));
        return std::string(s ? s.get() : "");
    }

    // A memo or OLE value: a 12-byte header (a length with two flag bits, the
    // page and row of the first part) followed by the value itself when it
    // is stored in the row, or else in one long-value row or a chain of them,
    // each starting with the page and row of the next. The chain is followed
    // at most once around the file and never beyond the stated length.
    std::string longValue(const unsigned char *bytes, std::size_t size, const std::string &column) const
    {
        // libmdb reads a value shorter than its header as empty.
        if (size < MDB_MEMO_OVERHEAD)
            return std::string();
        const std::uint32_t header = littleEndian32(bytes);
        auto where = littleEndian32(bytes + 4);
        if (header & kInlineValue)
            return std::string(reinterpret_cast<const char *>(bytes) + MDB_MEMO_OVERHEAD, size - MDB_MEMO_OVERHEAD);
        const std::size_t length = header & kLongValueLength;
        if (header & kSinglePageValue)
            return std::string(longValueRow(where, column));
        if ((header & kLongValueFlags) != 0)
            throw corruptRow("the value of the column " + column + " has unknown flags");
        std::string value;
        for (std::uint64_t parts = 0; where != 0 && value.size() < length; ++parts) {
            if (parts > file_.pages)
                throw corruptRow("the parts of the value of the column " + column + " run in a circle");
            const std::string_view part = longValueRow(where, column);
            if (part.size() < 4)
                break;
            where = littleEndian32(reinterpret_cast<const unsigned char *>(part.data()));
            value.append(part.substr(4, std::min(part.size() - 4, length - value.size())));
        }
        return value;
    }

    // The bytes of one long-value row, checked to lie inside its page; valid
    // until the next page is read.
    std::string_view longValueRow(std::uint32_t where, const std::string &column) const
    {
        void *page = nullptr;
        int offset = 0;
        std::size_t size = 0;
        if (mdb_find_pg_row(mdb_, static_cast<int>(where), &page, &offset, &size) != 0 || !page || offset < 0 ||
            static_cast<std::size_t>(offset) + size > pageSize())
            throw corruptRow("the value of the column " + column + " points to a missing part (page " +
                             std::to_string(where >> 8) + ", row " + std::to_string(where & 0xff) + ")");
        return std::string_view(static_cast<const char *>(page) + offset, size);
    }
};

} // namespace

struct AccessFile::Impl : OpenFile {};


AccessFile::AccessFile(const std::filesystem::path &path) : impl_(std::make_unique<Impl>())
{
    Impl &impl = *impl_;
    impl.file = path.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw AccessError("Access file not found: " + impl.file);
    impl.format = detectFormat(path);
    if (impl.format == Format::NotAccess)
        throw AccessError("not an Access file: " + impl.file);
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec)
        throw impl.error(ec.message());

    guarded(impl, "opening it", [&] {
        impl.mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
        if (!impl.mdb)
            throw impl.error("libmdb cannot open it");
        MdbHandle *mdb = impl.mdb.get();
        if (!mdb->fmt || mdb->fmt->pg_size <= 0 || mdb->fmt->pg_size > MDB_PGSIZE)
            throw impl.error("its page size is not one of Access");
        impl.pages = bytes / static_cast<std::uint64_t>(mdb->fmt->pg_size);
        setConverters(mdb, impl.format);
        mdb_set_date_fmt(mdb, kDateFormat);
        mdb_set_shortdate_fmt(mdb, kDateFormat);
        mdb_set_bind_size(mdb, kBindSize);

        // The catalogue belongs to the handle and goes with it.
        checkSystemCatalogue(impl);
        if (!mdb_read_catalog(mdb, MDB_TABLE))
            throw impl.error("its table list cannot be read");
        const unsigned int entries = mdb->catalog ? mdb->catalog->len : 0;
        for (unsigned int i = 0; i < std::min(mdb->num_catalog, entries); ++i) {
            auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
            if (entry && entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
                impl.tables.push_back({impl.name(entry->object_name), entry});
        }
    });
}

AccessFile::~AccessFile() = default;

Format AccessFile::format() const
{
    return impl_->format;
}

std::vector<std::string> AccessFile::tableNames() const
{
    std::vector<std::string> names;
    names.reserve(impl_->tables.size());
    for (const auto &e : impl_->tables)
        names.push_back(e.name);
    return names;
}

// Table names compare as Access compares them: ASCII letters in either case.
bool AccessFile::hasTable(std::string_view name) const
{
    return impl_->find(name) != nullptr;
}

void AccessFile::readTable(std::string_view name, const std::function<void(const std::vector<Column> &)> &columns,
                           const std::function<void(Row &&)> &row) const
{
    const Impl &impl = *impl_;
    const Impl::Entry *entry = impl.find(name);
    if (!entry)
        throw impl.error("it has no table " + std::string(name));
    const std::string doing = "reading the table " + entry->name;
    auto reader = guarded(impl, doing, [&] { return std::make_unique<TableReader>(impl, *entry); });
    columns(reader->columns());
    Row values;
    while (guarded(impl, doing, [&] { return reader->next(values); }))
        row(std::move(values));
}

Table AccessFile::readTable(std::string_view name) const
{
    Table table;
    readTable(
        name, [&](const std::vector<Column> &columns) { table.columns = columns; },
        [&](Row &&row) { table.rows.push_back(std::move(row)); });
    return table;
}

std::int64_t AccessFile::rowCount(std::string_view name) const
{
    const Impl::Entry *entry = impl_->find(name);
    if (!entry)
        throw AccessError("no table " + std::string(name) + " in the Access file");
    TableDefPtr table(mdb_read_table(entry->entry));
    if (!table)
        throw AccessError("cannot read the table " + entry->name);
    return static_cast<std::int64_t>(table->num_rows);
}

} // namespace tavrin::access
