#include "holdings/holdings_source.h"
#include "catalogue/table_names.h"

#include "access/access_isolated.h"
#include "core/ascii.h"

#include "db/database.h"
#include "db/dialect.h"
#include "catalogue/schema.h"

#include <algorithm>
#include <array>

namespace tavrin::holdings {
namespace {

// The schema name under which a SQLite holdings file is attached.
constexpr const char *kAttachedSchema = "holdings";

// The columns of the copy, in this order; only KX号 must be there.
const std::array<const char *, 3> &copiedColumns()
{
    static const std::array<const char *, 3> columns = {schema::kBookNumber, schema::kTitle, schema::kAcquired};
    return columns;
}

bool asciiCaseEqual(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return fold(x) == fold(y);
           });
}

std::string copyTable(const db::Connection &catalogue)
{
    return db::temporaryTable(catalogue.engine(), quoteTable(schema::kHoldingsTable));
}

void createCopy(db::Connection &catalogue)
{
    dropHoldingsCopy(catalogue);
    catalogue.executeScript("CREATE TEMP TABLE " + quoteTable(schema::kHoldingsTable) + " (" +
                            schema::kBookNumber + " TEXT, " + schema::kTitle + " TEXT, " + schema::kAcquired +
                            " TEXT)");
}

// Attached for the length of the copy; detached again whatever happens.
class Attachment {
public:
    Attachment(db::Connection &connection, const std::filesystem::path &file) : connection_(connection)
    {
        connection_.attach(file, kAttachedSchema);
    }
    ~Attachment()
    {
        try {
            connection_.detach(kAttachedSchema);
        } catch (const db::DbError &) {
            // Nothing was written through it; the connection closes it at the latest.
        }
    }
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

private:
    db::Connection &connection_;
};

// The columns of the attached 学校馆藏; nothing when the file has no such table.
std::optional<std::vector<std::string>> attachedColumns(db::Connection &catalogue)
{
    if (!db::hasTable(catalogue, schema::kHoldingsTable, kAttachedSchema))
        return std::nullopt;
    return db::columnsOf(catalogue, schema::kHoldingsTable, kAttachedSchema);
}

bool hasColumn(const std::vector<std::string> &columns, const char *name)
{
    return std::any_of(columns.begin(), columns.end(), [&](const std::string &c) { return asciiCaseEqual(c, name); });
}

// The copied columns of the attached 学校馆藏, a column the file lacks as null.
std::string attachedValues(const std::vector<std::string> &columns)
{
    std::string values;
    for (const char *column : copiedColumns())
        values += (values.empty() ? "" : ", ") + (hasColumn(columns, column) ? std::string(column) : std::string("NULL"));
    return values;
}

// Within one SQLite file: the attached table straight into the copy.
std::int64_t copyFromAttached(db::Connection &catalogue, const std::vector<std::string> &columns)
{
    std::string names;
    for (const char *column : copiedColumns())
        names += (names.empty() ? "" : ", ") + std::string(column);
    db::Transaction transaction(catalogue);
    const std::int64_t rows = catalogue.execute(db::Statement("INSERT INTO " + copyTable(catalogue) + " (" + names +
                                                              ") SELECT " + attachedValues(columns) + " FROM " +
                                                              kAttachedSchema + "." +
                                                              quoteTable(schema::kHoldingsTable)));
    transaction.commit();
    return rows;
}

using HoldingsRow = std::vector<std::optional<std::string>>;

// Rows into the copy; source gives for each copied column the index of its
// value in a row, nothing for a column the holdings lack.
std::int64_t insertRows(db::Connection &catalogue, const std::vector<HoldingsRow> &rows,
                        const std::vector<std::optional<std::size_t>> &source)
{
    db::Transaction transaction(catalogue);
    db::Prepared insert(catalogue, "INSERT INTO " + copyTable(catalogue) + " (" + schema::kBookNumber + ", " +
                                       schema::kTitle + ", " + schema::kAcquired + ") VALUES (?, ?, ?)");
    for (const auto &row : rows) {
        for (std::size_t i = 0; i < source.size(); ++i) {
            const int index = static_cast<int>(i);
            if (source[i] && *source[i] < row.size() && row[*source[i]])
                insert.bind(index, *row[*source[i]]);
            else
                insert.bindNull(index);
        }
        insert.run();
    }
    transaction.commit();
    return static_cast<std::int64_t>(rows.size());
}

// From a file attached to another connection than the catalogue's (a
// catalogue on a server): the rows are read there and written here.
std::int64_t copyThrough(db::Connection &reader, db::Connection &catalogue, const std::vector<std::string> &columns)
{
    std::vector<HoldingsRow> rows;
    {
        db::Prepared read(reader, "SELECT " + attachedValues(columns) + " FROM " + kAttachedSchema + "." +
                                      quoteTable(schema::kHoldingsTable));
        while (read.step()) {
            HoldingsRow row;
            for (int i = 0; i < static_cast<int>(copiedColumns().size()); ++i)
                row.push_back(read.isNull(i) ? std::nullopt : std::optional<std::string>(std::string(read.text(i))));
            rows.push_back(std::move(row));
        }
    }
    return insertRows(catalogue, rows, {0, 1, 2});
}

std::int64_t copyFromAccess(db::Connection &catalogue, const access::Table &table)
{
    std::vector<std::optional<std::size_t>> source;
    for (const char *column : copiedColumns()) {
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < table.columns.size() && !index; ++i)
            if (asciiCaseEqual(table.columns[i].name, column))
                index = i;
        source.push_back(index);
    }
    if (!source[0])
        throw HoldingsError(noBookNumberColumnMessage());
    return insertRows(catalogue, table.rows, source);
}

bool isSameFile(const std::filesystem::path &a, const std::filesystem::path &b)
{
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec);
}

} // namespace

HoldingsReader::HoldingsReader(db::Connection &catalogue) : connection_(&catalogue)
{
    if (catalogue.engine() == db::Engine::Sqlite)
        return;
    directory_.emplace();
    if (!directory_->isValid())
        throw HoldingsError("无法建立读取馆藏文件所需的临时目录：" + directory_->errorString().toStdString());
    const std::filesystem::path file = std::filesystem::path(directory_->path().toStdString()) / "holdings-reader.db";
    db::createDatabaseFile(file);
    scratch_ = std::make_unique<db::Connection>(db::withRollbackJournal(db::sqliteFile(file)));
    scratch_->open();
    connection_ = scratch_.get();
}

HoldingsReader::~HoldingsReader() = default;

std::string noHoldingsTableMessage()
{
    return std::string("导入异常!所选数据库中没有表“") + schema::kHoldingsTable + "”，没有删除任何图书。";
}

std::string noBookNumberColumnMessage()
{
    return std::string("导入异常!所选数据库的表“") + schema::kHoldingsTable + "”中没有列“" + schema::kBookNumber +
           "”，没有删除任何图书。";
}

std::optional<access::Table> readAccessHoldings(const std::filesystem::path &file)
{
    // Read in a child process: a damaged file ends the reader, not the program.
    const std::vector<std::string> names = access::tableNamesIsolated(file);
    const auto found = std::find_if(names.begin(), names.end(), [](const std::string &name) {
        return equalsIgnoringAsciiCase(name, schema::kHoldingsTable);
    });
    if (found == names.end())
        return std::nullopt;
    access::Table table;
    access::readTableIsolated(
        file, *found, [&](const std::vector<access::Column> &columns) { table.columns = columns; },
        [&](std::vector<std::optional<std::string>> &&row) { table.rows.push_back(std::move(row)); });
    return table;
}

std::int64_t copyHoldings(db::Connection &catalogue, const std::filesystem::path &holdings)
{
    if (holdings.empty())
        throw HoldingsError(kNoValidDbMessage);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(holdings, ec))
        throw HoldingsError("导入异常!找不到所选数据库：" + holdings.string());
    // Deleting the catalogue's books that the catalogue itself "holds" would
    // empty it.
    if (isSameFile(holdings, catalogue.settings().file))
        throw HoldingsError("导入异常!所选数据库就是书目数据库本身，不能作为馆藏导入。");

    createCopy(catalogue);
    // SQLite is asked first: only a file it cannot read as a database, and
    // which so carries none of its locks, is looked at as an Access file.
    try {
        HoldingsReader reader(catalogue);
        Attachment attached(reader.connection(), holdings);
        const auto columns = attachedColumns(reader.connection());
        if (!columns)
            throw HoldingsError(noHoldingsTableMessage());
        if (!hasColumn(*columns, schema::kBookNumber))
            throw HoldingsError(noBookNumberColumnMessage());
        if (&reader.connection() == &catalogue)
            return copyFromAttached(catalogue, *columns);
        return copyThrough(reader.connection(), catalogue, *columns);
    } catch (const db::DbError &e) {
        if (e.code() != db::ErrorCode::NotADatabase)
            throw HoldingsError("导入异常!无法读取所选数据库：" + std::string(e.what()));
    }
    if (access::detectFormat(holdings) == access::Format::NotAccess)
        throw HoldingsError("导入异常!所选文件不是 Access 或 SQLite 数据库：" + holdings.string());
    std::optional<access::Table> table;
    try {
        table = readAccessHoldings(holdings);
    } catch (const access::AccessError &e) {
        throw HoldingsError("导入异常!无法读取所选数据库：" + std::string(e.what()));
    }
    if (!table)
        throw HoldingsError(noHoldingsTableMessage());
    return copyFromAccess(catalogue, *table);
}

void dropHoldingsCopy(db::Connection &catalogue)
{
    catalogue.executeScript("DROP TABLE IF EXISTS " + copyTable(catalogue));
}

} // namespace tavrin::holdings
