#include "textindex/book_fingerprint.h"
#include "catalogue/table_names.h"

#include "db/connection.h"
#include "catalogue/schema.h"
#include "db/sqlite_internal.h"
#include "textindex/text_index_file.h"

namespace tavrin::textindex {
namespace {

// FNV-1a over the bytes, then a finalizer that spreads every input bit over
// the whole word, so that the sums of different rows do not cancel by
// accident. Not a defence against crafted rows: it tells edits apart.
class Hasher {
public:
    void add(const void *data, std::size_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < size; ++i)
            state_ = (state_ ^ p[i]) * 0x100000001B3ULL;
    }
    void add(std::uint64_t value)
    {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        add(bytes, sizeof bytes);
    }
    void add(FieldBytes field)
    {
        const auto tag = static_cast<unsigned char>(field.kind);
        add(&tag, 1);
        add(static_cast<std::uint64_t>(field.bytes.size()));
        add(field.bytes.data(), field.bytes.size());
    }
    std::uint64_t finish() const
    {
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_ = 0xCBF29CE484222325ULL;
};

FieldBytes::Kind kindOf(int type)
{
    if (type == SQLITE_NULL)
        return FieldBytes::Kind::Null;
    return type == SQLITE_BLOB ? FieldBytes::Kind::Blob : FieldBytes::Kind::Text;
}

FieldBytes columnField(sqlite3_stmt *stmt, int column)
{
    const auto kind = kindOf(sqlite3_column_type(stmt, column));
    if (kind == FieldBytes::Kind::Null)
        return {};
    return {kind, db::columnText(stmt, column)};
}

FieldBytes valueField(sqlite3_value *value)
{
    const auto kind = kindOf(sqlite3_value_type(value));
    if (kind == FieldBytes::Kind::Null)
        return {};
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return {kind, text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                       : std::string_view()};
}

void fold(sqlite3_context *context, int, sqlite3_value **args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const std::int64_t rowid = sqlite3_value_int64(args[2]);
    if (!isIndexableRowId(rowid)) {
        sqlite3_result_null(context);
        return;
    }
    const std::uint64_t sum = static_cast<std::uint64_t>(sqlite3_value_int64(args[0]));
    const std::uint64_t hash = bookHash(rowid, valueField(args[3]), valueField(args[4]));
    const std::uint64_t result = sqlite3_value_int64(args[1]) < 0 ? sum - hash : sum + hash;
    sqlite3_result_int64(context, static_cast<std::int64_t>(result));
}

} // namespace

std::uint64_t bookHash(std::int64_t rowid, FieldBytes title, FieldBytes author)
{
    Hasher h;
    h.add(static_cast<std::uint64_t>(rowid));
    h.add(title);
    h.add(author);
    return h.finish();
}

std::string selectBooksSql(std::string_view schema, std::string_view table)
{
    return "select rowid, " + std::string(schema::kTitle) + ", " + schema::kAuthor + " from " + std::string(schema) +
           "." + quoteTable(table) + " order by rowid";
}

std::uint64_t rowHash(sqlite3_stmt *stmt)
{
    return bookHash(sqlite3_column_int64(stmt, 0), columnField(stmt, 1), columnField(stmt, 2));
}

CataloguePrint computeFingerprint(sqlite3 *db)
{
    CataloguePrint print;
    for (const Collection &c : collections()) {
        CollectionPrint &entry = print[static_cast<std::size_t>(c.number - 1)];
        if (!file::hasMainTable(db, c.table))
            continue;
        const std::string sql = selectBooksSql("main", c.table);
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            db::throwError(db);
        db::detail::StatementPtr stmt(raw);
        entry.books = 0;
        std::uint64_t sum = 0;
        bool keyable = true;
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            ++entry.books;
            keyable = keyable && isIndexableRowId(sqlite3_column_int64(raw, 0));
            sum += rowHash(raw);
        }
        if (rc != SQLITE_DONE)
            db::throwError(db);
        if (keyable)
            entry.sum = sum;
    }
    return print;
}

void registerFoldFunction(sqlite3 *db)
{
    if (sqlite3_create_function_v2(db, kFoldFunction, 5, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, fold, nullptr, nullptr, nullptr) != SQLITE_OK)
        db::throwError(db);
}

} // namespace tavrin::textindex
