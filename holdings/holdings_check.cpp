/*
 * Reads a library's holdings file into a HoldingsIndex and marks the catalogue's books that the
 * index matches. addHoldingsFile picks the reader from the file itself: a SQLite file is attached
 * to a reading connection, an Access file is read whole, and anything else goes to the offer
 * reader; their errors come out as HoldingsError. markHeldBooks walks every collection table in
 * rowid order, keys each row with keyOf and, unless progress stops it, replaces the whole match
 * table in one transaction. countMarkedBooks and hasHoldingsMarks read that table and answer zero
 * or false while it does not exist.
 */
#include "holdings/holdings_check.h"

#include "access/access_reader.h"
#include "catalogue/collections.h"
#include "catalogue/offer_columns.h"
#include "catalogue/schema.h"
#include "catalogue/table_names.h"
#include "core/ascii.h"
#include "db/database.h"
#include "db/dialect.h"
#include "holdings/holdings_source.h"
#include "offers/offer_reader.h"

#include <QFile>

#include <array>
#include <optional>

namespace tavrin::holdings {
namespace {

constexpr const char *kAttachedSchema = "held";

// The columns of a holdings table that make a book's key, in this order.
const std::array<const char *, 4> &keyColumns()
{
    // The order is the order of keyOf's parameters: addFromSqlite reads result columns 0 to 3 and
    // addFromAccess reads cell 0 to 3 by this position.
    static const std::array<const char *, 4> columns = {schema::kIsbn, schema::kTitle, schema::kAuthor,
                                                        schema::kPublisher};
    return columns;
}

// Reads only as many bytes as the magic has; a file that cannot be opened or is shorter than the
// magic gives false.
bool startsWith(const std::filesystem::path &file, std::string_view magic)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(static_cast<qint64>(magic.size()));
    return head.size() == static_cast<qsizetype>(magic.size()) &&
           std::string_view(head.constData(), magic.size()) == magic;
}

std::string readFailure(const std::filesystem::path &file, const std::string &why)
{
    return "无法读取馆藏文件 " + file.string() + "：" + why;
}

// The table 学校馆藏 of a SQLite file, attached to the catalogue's
// connection for the reading only (its path a bound value).
std::size_t addFromSqlite(HoldingsIndex &index, const std::filesystem::path &file, db::Connection &scratch)
{
    // Detach runs on every way out of this function, including a HoldingsError or DbError thrown
    // by the queries below.
    scratch.attach(file, kAttachedSchema);
    struct Detach {
        db::Connection &c;
        ~Detach()
        {
            try {
                c.detach(kAttachedSchema);
            } catch (const db::DbError &) {
                // Nothing was written through it; closing the connection lets it go.
            }
        }
    } detach{scratch};
    // Counts tables and views of that name in the attached file only; zero means the file has
    // neither.
    db::Prepared table(scratch, std::string("select count(*) from ") + kAttachedSchema +
                                    ".sqlite_master where type in ('table', 'view') and name = ?");
    table.bind(0, std::string_view(schema::kHoldingsTable));
    if (!table.step() || table.integer(0) == 0)
        throw HoldingsError("所选数据库中没有表“" + std::string(schema::kHoldingsTable) + "”：" + file.string());
    table.reset();
    std::vector<std::string> present;
    {
        db::Prepared info(scratch, "select name from pragma_table_info(?, ?)");
        info.bind(0, std::string_view(schema::kHoldingsTable));
        info.bind(1, std::string_view(kAttachedSchema));
        while (info.step())
            present.emplace_back(info.text(0));
    }
    // Fixed names only: a column the file lacks reads as ''.
    std::string columns;
    // Names match ignoring ASCII case, and a missing column becomes the literal '' so the select
    // always yields four columns in keyColumns order; a file without a publisher column, for
    // example, selects three quoted names and then ''.
    for (const char *name : keyColumns()) {
        bool has = false;
        for (const auto &p : present)
            has = has || equalsIgnoringAsciiCase(p, name);
        columns += (columns.empty() ? "" : ", ") + (has ? db::quoteIdentifier(name) : std::string("''"));
    }
    // Every row counts, even one whose key is empty because it has neither a valid ISBN nor a
    // title.
    std::size_t added = 0;
    {
        db::Prepared rows(scratch, "select " + columns + " from " + kAttachedSchema + "." +
                                       quoteTable(schema::kHoldingsTable));
        while (rows.step()) {
            index.add(keyOf(rows.text(0), rows.text(1), rows.text(2), rows.text(3)));
            ++added;
        }
    }
    return added;
}

std::size_t addFromAccess(HoldingsIndex &index, const std::filesystem::path &file)
{
    std::optional<access::Table> table;
    try {
        table = readAccessHoldings(file);
    } catch (const access::AccessError &e) {
        throw HoldingsError(readFailure(file, e.what()));
    }
    if (!table)
        throw HoldingsError("所选数据库中没有表“" + std::string(schema::kHoldingsTable) + "”：" + file.string());
    // source[k] holds the position of the first column whose name equals key column k ignoring
    // ASCII case; the !source[k] test stops the search at that first match.
    std::array<std::optional<std::size_t>, 4> source;
    for (std::size_t k = 0; k < keyColumns().size(); ++k)
        for (std::size_t i = 0; i < table->columns.size() && !source[k]; ++i)
            if (equalsIgnoringAsciiCase(table->columns[i].name, keyColumns()[k]))
                source[k] = i;
    // A column the table lacks, a row shorter than the column list and a null cell all read as an
    // empty text.
    const auto cell = [&](const std::vector<std::optional<std::string>> &row, std::size_t k) -> std::string_view {
        if (!source[k] || *source[k] >= row.size() || !row[*source[k]])
            return {};
        return *row[*source[k]];
    };
    for (const auto &row : table->rows)
        index.add(keyOf(cell(row, 0), cell(row, 1), cell(row, 2), cell(row, 3)));
    // The count is of all rows read, including those whose key came out empty.
    return table->rows.size();
}

std::size_t addFromOffer(HoldingsIndex &index, const std::filesystem::path &file)
{
    using offers::Role;
    std::size_t added = 0;
    try {
        const auto reader = offers::openOffer(QString::fromStdString(file.string()));
        while (const auto item = reader->next()) {
            // Only OfferRecord items are keyed and counted.
            const auto *record = std::get_if<offers::OfferRecord>(&*item);
            if (!record)
                continue; // a broken row or record holds no book
            index.add(keyOf(record->field(Role::Isbn), record->field(Role::Title), record->field(Role::Author),
                            record->field(Role::Publisher)));
            ++added;
        }
    } catch (const offers::OfferError &e) {
        throw HoldingsError(readFailure(file, e.message().toStdString()));
    }
    return added;
}

// IF NOT EXISTS lets this run before every marking; the primary key allows one mark per book row.
void createMarkTable(db::Connection &catalogue)
{
    // ISBN is quoted so that the server keeps its capitals. The row number
    // holds a book's row id, a 64-bit number on either engine.
    const std::string rowType = catalogue.engine() == db::Engine::Postgres ? " BIGINT" : " INTEGER";
    catalogue.executeScript("CREATE TABLE IF NOT EXISTS " + quoteTable(schema::kHoldingsMatchTable) + " (" +
                            schema::kMatchTableColumn + " TEXT NOT NULL, " + schema::kMatchRowColumn + rowType +
                            " NOT NULL, " + schema::kBookNumber + " TEXT, " + db::quoteIdentifier(schema::kIsbn) + " TEXT, " +
                            schema::kMatchRuleColumn + " TEXT, PRIMARY KEY (" + schema::kMatchTableColumn + ", " +
                            schema::kMatchRowColumn + "))" + std::string(db::withoutRowId(catalogue.engine())) + ";\n"
                            // A tick asks by the book's table and number.
                            "CREATE INDEX IF NOT EXISTS " + db::quoteIdentifier(std::string(schema::kHoldingsMatchTable) + "_书") +
                            " ON " + quoteTable(schema::kHoldingsMatchTable) + " (" + schema::kMatchTableColumn + ", " +
                            schema::kBookNumber + ")");
}

bool markTableExists(db::Connection &catalogue) { return db::hasTable(catalogue, schema::kHoldingsMatchTable); }

} // namespace

std::size_t addHoldingsFile(HoldingsIndex &index, const std::filesystem::path &file, db::Connection &catalogue)
{
    // With the error-code overloads a failing check answers false instead of throwing, so a file
    // that cannot be examined is reported as not found, and a failed equivalence test lets the
    // file through.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw HoldingsError("找不到馆藏文件：" + file.string());
    if (std::filesystem::equivalent(file, catalogue.settings().file, ec))
        throw HoldingsError("所选馆藏文件就是书目数据库本身：" + file.string());
    // The magic is sixteen bytes including its closing NUL, hence the explicit length.
    if (startsWith(file, std::string_view("SQLite format 3\0", 16))) {
        try {
            HoldingsReader reader(catalogue);
            // A DbError from the attach or from any query below becomes a HoldingsError that names
            // the file.
            return addFromSqlite(index, file, reader.connection());
        } catch (const db::DbError &e) {
            throw HoldingsError(readFailure(file, e.what()));
        }
    }
    // Tried after SQLite; a file that is neither SQLite nor Access is read as an offer file.
    if (access::detectFormat(file) != access::Format::NotAccess)
        return addFromAccess(index, file);
    return addFromOffer(index, file);
}

std::vector<HeldBook> markHeldBooks(db::Connection &catalogue, const HoldingsIndex &index,
                                    const CheckProgress &progress, bool *stopped)
{
    // Cleared first, so a caller sees true only when progress asked to stop.
    if (stopped)
        *stopped = false;
    const bool offerColumns = catalogue::hasOfferColumns(catalogue);
    std::vector<HeldBook> held;
    const auto &all = collections();
    const int total = static_cast<int>(all.size());
    int done = 0;
    for (const auto &collection : all) {
        const std::string table(collection.table);
        // progress gets the table about to be read, how many tables are done and the total; false
        // ends with an empty result and leaves the match table as it was.
        if (progress && !progress(table, done, total)) {
            if (stopped)
                *stopped = true;
            return {};
        }
        ++done;
        // Catalogues without the offer's columns match by title and first
        // author alone (their publisher reads as blank).
        const std::string columns = std::string("rowid, ") + schema::kBookNumber + ", " + schema::kTitle + ", " +
                                    schema::kAuthor + ", " +
                                    (offerColumns ? db::quoteIdentifier(schema::kIsbn) + ", " + schema::kPublisher
                                                  : std::string("'', ''"));
        db::Prepared rows(catalogue, "select " + columns + " from " + quoteTable(table) + " order by rowid");
        while (rows.step()) {
            const DuplicateKey key = keyOf(rows.text(4), rows.text(2), rows.text(3), rows.text(5));
            if (const auto rule = index.match(key))
                held.push_back({table, rows.integer(0), std::string(rows.text(1)), std::string(rows.text(4)), *rule});
        }
    }
    // A last call with an empty table name and done equal to total gives one more chance to stop
    // before anything is written.
    if (progress && !progress({}, total, total)) {
        if (stopped)
            *stopped = true;
        return {};
    }

    // Creating, emptying and refilling the match table happen under one transaction that commits
    // only after the last insert.
    db::Transaction transaction(catalogue);
    createMarkTable(catalogue);
    catalogue.execute(db::Statement("DELETE FROM " + quoteTable(schema::kHoldingsMatchTable)));
    // By column: a table brought to the server carries a row id column too.
    db::Prepared insert(catalogue, "INSERT INTO " + quoteTable(schema::kHoldingsMatchTable) + " (" +
                                       schema::kMatchTableColumn + ", " + schema::kMatchRowColumn + ", " +
                                       schema::kBookNumber + ", " + db::quoteIdentifier(schema::kIsbn) + ", " + schema::kMatchRuleColumn +
                                       ") VALUES (?, ?, ?, ?, ?)");
    // Each catalogue row is visited once per table, so the (table, row) primary key never sees a
    // duplicate here.
    for (const HeldBook &book : held) {
        insert.bind(0, book.table);
        insert.bind(1, book.rowid);
        insert.bind(2, book.bookNumber);
        insert.bind(3, book.isbn);
        insert.bind(4, matchRuleName(book.rule));
        insert.run();
    }
    transaction.commit();
    return held;
}

std::int64_t countMarkedBooks(db::Connection &catalogue)
{
    if (!markTableExists(catalogue))
        return 0;
    db::Prepared q(catalogue, "select count(*) from " + quoteTable(schema::kHoldingsMatchTable));
    return q.step() ? q.integer(0) : 0;
}

bool hasHoldingsMarks(db::Connection &catalogue)
{
    if (!markTableExists(catalogue))
        return false;
    db::Prepared q(catalogue, "select exists (select 1 from " + quoteTable(schema::kHoldingsMatchTable) + ")");
    return q.step() && q.integer(0) != 0;
}

std::string heldBookLine(const HeldBook &book)
{
    // One tab-separated line: table, book number, ISBN and the rule's name.
    return book.table + '\t' + book.bookNumber + '\t' + book.isbn + '\t' + std::string(matchRuleName(book.rule));
}

} // namespace tavrin::holdings
