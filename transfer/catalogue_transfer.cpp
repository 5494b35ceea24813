#include "transfer/catalogue_transfer.h"

#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "catalogue/schema.h"
#include "core/replacement_file.h"
#include "db/database.h"
#include "db/dialect.h"
#include "db/password.h"
#include "transfer/server_schema.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

namespace tavrin::transfer {
namespace {

// The tables that move, in this order.
std::vector<std::string> movedTables()
{
    std::vector<std::string> tables;
    for (const auto &c : collections())
        tables.emplace_back(c.table);
    tables.insert(tables.end(), {schema::kCollectionsTable, schema::kClassTable, db::kSecurityTable,
                                 schema::kHoldingsTable, schema::kOfferRecordTable});
    return tables;
}

// What a column holds on either side. Whole numbers and bytes keep their
// kind; every other column is text, as the catalogue's columns are.
enum class Kind { Text, Integer, Real, Bytes };

struct Column {
    std::string name;
    Kind kind = Kind::Text;
};

Kind kindOfSqliteType(std::string type)
{
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
    if (type.find("INT") != std::string::npos)
        return Kind::Integer;
    if (type.find("BLOB") != std::string::npos)
        return Kind::Bytes;
    if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
        type.find("DOUB") != std::string::npos)
        return Kind::Real;
    return Kind::Text;
}

Kind kindOfServerType(std::string_view type)
{
    if (type == "bigint" || type == "integer" || type == "smallint")
        return Kind::Integer;
    if (type == "bytea")
        return Kind::Bytes;
    if (type == "double precision" || type == "real")
        return Kind::Real;
    return Kind::Text;
}

const char *serverType(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return "bigint";
    case Kind::Real:
        return "double precision";
    case Kind::Bytes:
        return "bytea";
    case Kind::Text:
        break;
    }
    return "text";
}

const char *sqliteType(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return "INTEGER";
    case Kind::Real:
        return "REAL";
    case Kind::Bytes:
        return "BLOB";
    case Kind::Text:
        break;
    }
    return "TEXT";
}

bool isRowIdName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "rowid";
}

// ---------------------------------------------------------------- the SQLite side

struct SqliteColumn {
    Column column;
    bool integerKey = false; // the INTEGER PRIMARY KEY, which is the row id
};

std::vector<SqliteColumn> sqliteColumns(db::Connection &file, const std::string &table)
{
    std::vector<SqliteColumn> columns;
    db::Prepared p(file, "select name, type, pk from pragma_table_info(?) order by cid");
    p.bind(0, table);
    int keys = 0;
    while (p.step()) {
        SqliteColumn c;
        c.column.name = std::string(p.text(0));
        c.column.kind = kindOfSqliteType(std::string(p.text(1)));
        c.integerKey = p.integer(2) > 0 && std::string(p.text(1)) == "INTEGER";
        keys += p.integer(2) > 0 ? 1 : 0;
        columns.push_back(std::move(c));
    }
    if (keys > 1)
        for (auto &c : columns)
            c.integerKey = false;
    return columns;
}

// A read transaction on the file, so that every table is read as of one moment.
class ReadSnapshot {
public:
    explicit ReadSnapshot(db::Connection &file) : file_(file) { file_.executeScript("BEGIN DEFERRED"); }
    ~ReadSnapshot()
    {
        try {
            file_.executeScript("COMMIT");
        } catch (...) {
        }
    }
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
    db::Connection &file_;
};

// ---------------------------------------------------------------- the server side

// A transaction on the server, rolled back unless committed.
class ServerTransaction {
public:
    ServerTransaction(pg::PgConnection &server, const char *begin) : server_(server) { server_.execScript(begin); }
    ~ServerTransaction()
    {
        if (!done_) {
            try {
                server_.execScript("rollback");
            } catch (...) {
            }
        }
    }
    ServerTransaction(const ServerTransaction &) = delete;
    ServerTransaction &operator=(const ServerTransaction &) = delete;
    void commit()
    {
        server_.execScript("commit");
        done_ = true;
    }

private:
    pg::PgConnection &server_;
    bool done_ = false;
};

bool serverHasTable(pg::PgConnection &server, const std::string &table)
{
    return server
               .exec("select 1 from information_schema.tables where table_schema = current_schema() and "
                     "table_name = $1",
                     {table})
               .rows() > 0;
}

std::vector<Column> serverColumns(pg::PgConnection &server, const std::string &table)
{
    const pg::Result r = server.exec("select column_name, data_type from information_schema.columns where "
                                     "table_schema = current_schema() and table_name = $1 order by ordinal_position",
                                     {table});
    std::vector<Column> columns;
    for (int i = 0; i < r.rows(); ++i)
        columns.push_back({std::string(r.text(i, 0)), kindOfServerType(r.text(i, 1))});
    return columns;
}

bool hasColumns(const std::vector<SqliteColumn> &columns, std::initializer_list<std::string_view> names)
{
    return std::all_of(names.begin(), names.end(), [&](std::string_view name) {
        return std::any_of(columns.begin(), columns.end(), [&](const SqliteColumn &c) { return c.column.name == name; });
    });
}

// The indexes that keep the catalogue's statements fast, where the columns are there.
void createServerIndexes(pg::PgConnection &server, const std::string &table, const std::vector<SqliteColumn> &columns)
{
    if (!isCollectionTable(table))
        return;
    const std::string t = db::quoteIdentifier(table);
    // The class index, by which a category's books are found by their class
    // number without regard to ASCII case (db::equalsIgnoringCase,
    // db::likeEscapedIgnoringCase), comes with the schema's steps.
    if (hasColumns(columns, {"出版日期范围"}))
        server.execScript("create index on " + t + " (\"出版日期范围\")");
    if (hasColumns(columns, {"KX号"}))
        server.execScript("create index on " + t + " (\"KX号\")");
    if (hasColumns(columns, {"选中标志"}))
        server.execScript("create index on " + t + " (\"选中标志\") where \"选中标志\" = '1'");
}

std::int64_t pushTable(db::Connection &file, pg::PgConnection &server, const std::string &table)
{
    const std::vector<SqliteColumn> columns = sqliteColumns(file, table);
    std::string create = "create table " + db::quoteIdentifier(table) +
                         " (rowid bigint generated by default as identity primary key";
    std::string copy = "copy " + db::quoteIdentifier(table) + " (rowid";
    std::string select = "select rowid";
    for (const SqliteColumn &c : columns) {
        if (isRowIdName(c.column.name))
            throw std::runtime_error("表 " + table + " 有名为 " + c.column.name + " 的列，无法上传。");
        create += ", " + db::quoteIdentifier(c.column.name) + " " + serverType(c.column.kind);
        copy += ", " + db::quoteIdentifier(c.column.name);
        const std::string q = db::quoteIdentifier(c.column.name);
        select += ", " + (c.column.kind == Kind::Bytes ? "hex(" + q + ")" : q);
    }
    server.execScript(create + ")");
    copy += ") from stdin";
    select += " from " + db::quoteIdentifier(table) + " order by rowid";

    db::Prepared rows(file, select);
    const int n = rows.columnCount();
    bool done = false; // a statement stepped past its end starts again
    std::int64_t copied = server.copyIn(copy, [&](std::string &piece) {
        // About a megabyte of lines per piece.
        while (!done && piece.size() < (1 << 20)) {
            if (!rows.step()) {
                done = true;
                break;
            }
            for (int i = 0; i < n; ++i) {
                if (i)
                    piece += '\t';
                if (rows.isNull(i)) {
                    pg::appendCopyField(piece, std::nullopt);
                } else if (i > 0 && columns[static_cast<std::size_t>(i - 1)].column.kind == Kind::Bytes) {
                    pg::appendCopyField(piece, "\\x" + std::string(rows.text(i)));
                } else {
                    pg::appendCopyField(piece, rows.text(i));
                }
            }
            piece += '\n';
        }
        return !piece.empty();
    });
    server.exec("select setval(pg_get_serial_sequence($1, 'rowid'), coalesce(max(rowid), 0) + 1, false) from " +
                    db::quoteIdentifier(table),
                {db::quoteIdentifier(table)});
    createServerIndexes(server, table, columns);
    // The planner's statistics, which a new table lacks until the server
    // gathers them by itself some time later.
    server.execScript("analyze " + db::quoteIdentifier(table));
    return copied;
}

// ---------------------------------------------------------------- pull

std::string hexToBytes(std::string_view hex)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw std::runtime_error("服务器返回了无法读取的二进制值。");
    };
    if (hex.substr(0, 2) == "\\x")
        hex.remove_prefix(2);
    if (hex.size() % 2)
        throw std::runtime_error("服务器返回了无法读取的二进制值。");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    return bytes;
}

std::int64_t pullTable(pg::PgConnection &server, db::Connection &file, const std::string &table)
{
    const std::vector<Column> columns = serverColumns(server, table);
    // The standard tables are there already with the program's own
    // definitions; a table or column the program does not make is added with
    // the kind the server has for it.
    if (!db::hasTable(file, table)) {
        std::string create = "CREATE TABLE " + db::quoteIdentifier(table) + " (";
        bool first = true;
        for (const Column &c : columns) {
            if (isRowIdName(c.name))
                continue;
            create += (first ? "" : ", ") + db::quoteIdentifier(c.name) + " " + sqliteType(c.kind);
            first = false;
        }
        file.executeScript(create + ")");
    }
    std::vector<SqliteColumn> existing = sqliteColumns(file, table);
    for (const Column &c : columns) {
        if (isRowIdName(c.name))
            continue;
        const bool there = std::any_of(existing.begin(), existing.end(),
                                       [&](const SqliteColumn &e) { return e.column.name == c.name; });
        if (!there)
            file.executeScript("ALTER TABLE " + db::quoteIdentifier(table) + " ADD COLUMN " +
                               db::quoteIdentifier(c.name) + " " + sqliteType(c.kind));
    }
    existing = sqliteColumns(file, table);
    const bool rowIdIsColumn =
        std::any_of(existing.begin(), existing.end(), [](const SqliteColumn &c) { return c.integerKey; });

    std::string copy = "copy " + db::quoteIdentifier(table) + " (";
    std::string insert = "INSERT INTO " + db::quoteIdentifier(table) + " (";
    std::string values;
    std::vector<Kind> kinds;
    std::vector<bool> skipped;
    bool first = true;
    for (const Column &c : columns) {
        copy += (first ? "" : ", ") + db::quoteIdentifier(c.name);
        const bool skip = isRowIdName(c.name) && rowIdIsColumn;
        skipped.push_back(skip);
        kinds.push_back(c.kind);
        first = false;
        if (skip)
            continue;
        // The row id by its own name: a quoted one could name a column.
        insert += (values.empty() ? "" : ", ") + (isRowIdName(c.name) ? std::string("rowid") : db::quoteIdentifier(c.name));
        values += std::string(values.empty() ? "" : ", ") + (c.kind == Kind::Bytes ? "CAST(? AS BLOB)" : "?");
    }
    copy += ") to stdout";
    insert += ") VALUES (" + values + ")";

    db::Prepared add(file, insert);
    std::int64_t rows = 0;
    server.copyOut(copy, [&](std::string_view line) {
        const auto fields = pg::splitCopyLine(line);
        if (fields.size() != columns.size())
            throw std::runtime_error("服务器返回的表 " + table + " 的行与它的列不符。");
        int index = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (skipped[i])
                continue;
            if (!fields[i])
                add.bindNull(index);
            else if (kinds[i] == Kind::Integer)
                add.bind(index, static_cast<std::int64_t>(std::stoll(*fields[i])));
            else if (kinds[i] == Kind::Bytes)
                add.bind(index, hexToBytes(*fields[i]));
            else
                add.bind(index, *fields[i]);
            ++index;
        }
        add.run();
        ++rows;
    });
    return rows;
}

} // namespace

std::int64_t TransferSummary::rows() const
{
    std::int64_t total = 0;
    for (const auto &t : tables)
        total += t.rows;
    return total;
}

TransferSummary pushCatalogue(db::Connection &catalogue, const std::string &conninfo, const TransferProgress &progress)
{
    pg::PgConnection server(conninfo);
    ServerTransaction transaction(server, "begin");
    if (serverSchemaVersion(server) != 0)
        throw std::runtime_error("数据库 " + server.describe() + " 中已有挑书目录库，请换一个空的数据库。");
    for (const std::string &table : movedTables())
        if (serverHasTable(server, table))
            throw std::runtime_error("数据库 " + server.describe() + " 中已有表 " + table +
                                     "，请换一个空的数据库。");

    TransferSummary summary;
    {
        ReadSnapshot snapshot(catalogue);
        for (const std::string &table : movedTables()) {
            if (!db::hasTable(catalogue, table))
                continue;
            summary.tables.push_back({table, pushTable(catalogue, server, table)});
            if (progress)
                progress(summary.tables.back());
        }
    }
    createServerSchema(server);
    transaction.commit();
    // The visibility map lets a category's list come from the class index
    // alone, and the statistics give the planner the tables' true sizes.
    // The catalogue is complete without it (autovacuum does it later).
    try {
        server.execScript("vacuum analyze");
    } catch (const db::DbError &) {
    }
    return summary;
}

TransferSummary pullCatalogue(const std::string &conninfo, const std::filesystem::path &target,
                              const TransferProgress &progress)
{
    std::error_code ec;
    if (std::filesystem::exists(target, ec))
        throw std::runtime_error("文件 " + target.string() + " 已经存在，不能覆盖。");
    pg::PgConnection server(conninfo);
    // One snapshot of the server for every table.
    ServerTransaction snapshot(server, "begin isolation level repeatable read read only");
    checkServerSchema(server);

    TransferSummary summary;
    ReplacementFile replacement(target);
    {
        db::Connection file(db::sqliteFile(replacement.temporaryPath()));
        catalogue::createCatalogueTables(file);
        db::Transaction write(file);
        for (const std::string &table : movedTables()) {
            if (!serverHasTable(server, table))
                continue;
            summary.tables.push_back({table, pullTable(server, file, table)});
            if (progress)
                progress(summary.tables.back());
        }
        write.commit();
        catalogue::createCatalogueIndexes(file);
    }
    snapshot.commit();
    replacement.commitAsNewFile();
    return summary;
}

} // namespace tavrin::transfer
