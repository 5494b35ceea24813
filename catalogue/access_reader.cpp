#include "catalogue/access_reader.h"

#include "core/ascii.h"
#include "core/gbk.h"

#include <mdbtools.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace tavrin::access {

namespace {

// The file header: a page-type byte and three magic bytes, the engine name at
// offset 4, the version byte at 0x14.
constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::string_view kJetName{"Standard Jet DB\0", 16};
constexpr std::string_view kAceName{"Standard ACE DB\0", 16};

// Large enough for a memo of 65,535 characters as UTF-8; libmdb cuts every
// converted value to this many bytes.
constexpr std::size_t kBindSize = 256 * 1024;

// Both date formats the same, so that a column's "short date" property does
// not change how its values read.
constexpr const char *kDateFormat = "%Y-%m-%d %H:%M:%S";

// Row offsets on a data page carry two flag bits above the offset.
constexpr int kRowOffsetMask = 0x1fff;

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

struct AccessFile::Impl {
    struct Entry {
        std::string name; // UTF-8
        MdbCatalogEntry *entry;
    };

    Format format = Format::NotAccess;
    MdbPtr mdb;
    std::vector<Entry> tables;

    // A name or a value as libmdb converted it, as UTF-8.
    std::string text(const char *converted, std::size_t size) const
    {
        if (format == Format::Jet3)
            return fromGbk(std::string_view(converted, size));
        return std::string(converted, size);
    }
    std::string text(const char *converted) const { return text(converted, std::strlen(converted)); }

    const Entry *find(std::string_view name) const
    {
        for (const Entry &e : tables)
            if (equalsIgnoringAsciiCase(e.name, name))
                return &e;
        return nullptr;
    }

    std::optional<std::string> value(MdbColumn *col, const MdbField &field) const;
};

AccessFile::AccessFile(const std::filesystem::path &path) : impl_(std::make_unique<Impl>())
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw AccessError("Access file not found: " + path.string());
    impl_->format = detectFormat(path);
    if (impl_->format == Format::NotAccess)
        throw AccessError("not an Access file: " + path.string());

    impl_->mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
    if (!impl_->mdb)
        throw AccessError("cannot open the Access file " + path.string());
    MdbHandle *mdb = impl_->mdb.get();
    setConverters(mdb, impl_->format);
    mdb_set_date_fmt(mdb, kDateFormat);
    mdb_set_shortdate_fmt(mdb, kDateFormat);
    mdb_set_bind_size(mdb, kBindSize);

    // The catalogue belongs to the handle and goes with it.
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        throw AccessError("cannot read the table list of " + path.string());
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
            impl_->tables.push_back({impl_->text(entry->object_name), entry});
    }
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

std::optional<std::string> AccessFile::Impl::value(MdbColumn *col, const MdbField &field) const
{
    MdbHandle *h = mdb.get();
    // A yes/no column keeps its value in the null bit and is never null.
    if (col->col_type == MDB_BOOL)
        return std::string(field.is_null ? "0" : "1");
    if (field.is_null)
        return std::nullopt;

    switch (col->col_type) {
    case MDB_FLOAT:
        return floatText(mdb_get_single(h->pg_buf, field.start));
    case MDB_DOUBLE:
        return floatText(mdb_get_double(h->pg_buf, field.start));
    case MDB_NUMERIC: {
        GString s(mdb_numeric_to_string(h, field.start, col->col_scale, col->col_prec));
        return std::string(s ? s.get() : "");
    }
    case MDB_BINARY:
        return hex(static_cast<const unsigned char *>(field.value), static_cast<std::size_t>(field.siz));
    case MDB_OLE: {
        // libmdb follows an OLE value's page chain through the column's bound
        // buffer, which must start with the value's 12-byte header.
        if (field.siz < MDB_MEMO_OVERHEAD)
            return std::string();
        std::vector<unsigned char> scratch(static_cast<std::size_t>(h->fmt->pg_size) + MDB_MEMO_OVERHEAD);
        std::memcpy(scratch.data(), h->pg_buf + field.start, MDB_MEMO_OVERHEAD);
        col->bind_ptr = scratch.data();
        col->cur_value_start = field.start;
        col->cur_value_len = field.siz;
        std::size_t size = 0;
        std::unique_ptr<void, Free> data(mdb_ole_read_full(h, col, &size));
        col->bind_ptr = nullptr;
        return hex(static_cast<const unsigned char *>(data.get()), data ? size : 0);
    }
    case MDB_TEXT:
    case MDB_MEMO: {
        GString s(mdb_col_to_string(h, h->pg_buf, field.start, col->col_type, field.siz));
        return s ? text(s.get()) : std::string();
    }
    default: {
        GString s(mdb_col_to_string(h, h->pg_buf, field.start, col->col_type, field.siz));
        return std::string(s ? s.get() : "");
    }
    }
}

Table AccessFile::readTable(std::string_view name) const
{
    const Impl::Entry *entry = impl_->find(name);
    if (!entry)
        throw AccessError("no table " + std::string(name) + " in the Access file");

    TableDefPtr table(mdb_read_table(entry->entry));
    if (!table || !mdb_read_columns(table.get()))
        throw AccessError("cannot read the table " + entry->name);

    Table result;
    std::vector<MdbColumn *> columns;
    for (unsigned int i = 0; i < table->num_cols; ++i) {
        auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
        columns.push_back(col);
        result.columns.push_back({impl_->text(col->name), isInteger(col->col_type)});
    }
    if (columns.empty())
        return result;

    // Nothing is bound: libmdb's bound values cannot tell a null from an
    // empty text. Each fetched row is taken apart again with its null mask
    // and every field converted here.
    MdbHandle *mdb = impl_->mdb.get();
    std::vector<MdbField> fields(columns.size());
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        int start = 0;
        std::size_t size = 0;
        if (mdb_find_row(mdb, static_cast<int>(table->cur_row) - 1, &start, &size) != 0)
            throw AccessError("cannot read a row of the table " + entry->name);
        start &= kRowOffsetMask;
        if (mdb_crack_row(table.get(), start, size, fields.data()) < 0)
            throw AccessError("cannot read a row of the table " + entry->name);

        std::vector<std::optional<std::string>> row(columns.size());
        for (const MdbField &field : fields) {
            const auto c = static_cast<std::size_t>(field.colnum);
            row[c] = impl_->value(columns[c], field);
        }
        result.rows.push_back(std::move(row));
    }
    return result;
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
