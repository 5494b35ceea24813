#include "holdings/holdings_import.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"
#include "core/ascii.h"

#include "db/database.h"
#include "db/job_lock.h"
#include "catalogue/schema.h"
#include "holdings/holdings_source.h"
#include "core/replacement_file.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace tavrin::holdings {
namespace {

// Every spelling of the held book numbers, for searches of the KX号 index.
std::string spellingsTable(db::Engine engine) { return db::temporaryTable(engine, "馆藏书号"); }
// Held numbers with too many letters to spell out, compared without case.
std::string longNumbersTable(db::Engine engine) { return db::temporaryTable(engine, "馆藏长书号"); }
// The row ids of the held books of the collection at hand.
std::string hitsTable(db::Engine engine) { return db::temporaryTable(engine, "馆藏命中"); }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The books of a collection whose number is held.
std::string heldCondition(db::Engine engine, bool longNumbers)
{
    std::string spelled = std::string(schema::kBookNumber) + " IN (SELECT 书号 FROM " + spellingsTable(engine) + ")";
    if (!longNumbers)
        return spelled;
    return "(" + spelled + " OR " + db::foldedCase(engine, schema::kBookNumber) + " IN (SELECT 书号 FROM " +
           longNumbersTable(engine) + "))";
}

std::string heldRows(db::Engine engine)
{
    return std::string(db::rowIdColumn()) + " IN (SELECT 行号 FROM " + hitsTable(engine) + ")";
}

void dropMatchTables(db::Connection &catalogue)
{
    const db::Engine engine = catalogue.engine();
    catalogue.executeScript("DROP TABLE IF EXISTS " + spellingsTable(engine) + ";\nDROP TABLE IF EXISTS " +
                            longNumbersTable(engine) + ";\nDROP TABLE IF EXISTS " + hitsTable(engine));
}

// Inserts one value per row, many rows per statement.
void insertValues(db::Connection &catalogue, const std::string &insertInto, const std::vector<std::string> &values,
                  std::string_view after = {})
{
    constexpr std::size_t kRowsPerStatement = 256;
    const auto statement = [&](std::size_t rows) {
        std::string sql = insertInto + " VALUES (?)";
        for (std::size_t i = 1; i < rows; ++i)
            sql += ", (?)";
        return sql + std::string(after);
    };
    std::size_t done = 0;
    if (values.size() >= kRowsPerStatement) {
        db::Prepared full(catalogue, statement(kRowsPerStatement));
        for (; values.size() - done >= kRowsPerStatement; done += kRowsPerStatement) {
            for (std::size_t i = 0; i < kRowsPerStatement; ++i)
                full.bind(static_cast<int>(i), values[done + i]);
            full.run();
        }
    }
    if (done < values.size()) {
        db::Prepared rest(catalogue, statement(values.size() - done));
        for (std::size_t i = done; i < values.size(); ++i)
            rest.bind(static_cast<int>(i - done), values[i]);
        rest.run();
    }
}

std::int64_t scalar(db::Connection &catalogue, const db::Statement &statement)
{
    db::Prepared query(catalogue, statement.sql);
    query.bindAll(statement.params);
    return query.step() ? query.integer(0) : 0;
}

// Whether some collection holds a held book; a collection that cannot be
// read counts as holding one.
bool anyHeldBook(db::Connection &catalogue, bool longNumbers)
{
    for (const auto &collection : collections()) {
        try {
            if (scalar(catalogue, heldCountStatement(catalogue.engine(), collection.table, longNumbers)) > 0)
                return true;
        } catch (const db::DbError &) {
            return true;
        }
    }
    return false;
}

// Finds, counts, marks and deletes the held books of one collection inside
// the caller's transaction; throws when the counts disagree or the engine fails.
CollectionImport deleteHeldBooks(db::Connection &catalogue, std::string_view table, bool longNumbers)
{
    const db::Engine engine = catalogue.engine();
    CollectionImport result;
    result.table = table;
    catalogue.execute(db::Statement("DELETE FROM " + hitsTable(engine)));
    const std::int64_t held = catalogue.execute(findHeldStatement(engine, table, longNumbers));
    const std::int64_t selected = scalar(catalogue, heldSelectedCountStatement(engine, table));
    const std::int64_t marked = catalogue.execute(markHeldStatement(engine, table));
    const std::int64_t deleted = catalogue.execute(deleteMarkedStatement(engine, table));
    if (marked != held || deleted != held)
        throw db::DbError("of " + std::to_string(held) + " held books " + std::to_string(marked) +
                          " were marked and " + std::to_string(deleted) + " deleted");
    result.ok = true;
    result.deleted = deleted;
    result.selectedDeleted = selected;
    return result;
}

CollectionImport importCollection(db::Connection &catalogue, std::string_view table, bool longNumbers)
{
    try {
        db::Transaction transaction(catalogue);
        CollectionImport result = deleteHeldBooks(catalogue, table, longNumbers);
        transaction.commit();
        return result;
    } catch (const std::exception &e) {
        CollectionImport result;
        result.table = table;
        result.error = e.what();
        return result;
    }
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

} // namespace

std::string importNotice(std::string_view table)
{
    return std::string(kImportNotice) + "（" + std::string(table) + "）";
}

std::vector<std::string> caseSpellings(std::string_view bookNumber)
{
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < bookNumber.size(); ++i)
        if (isAsciiLetter(bookNumber[i]))
            letters.push_back(i);
    if (letters.size() > static_cast<std::size_t>(kMaxSpelledLetters))
        return {};
    std::vector<std::string> spellings{std::string(bookNumber)};
    for (std::size_t i : letters) {
        const std::size_t count = spellings.size();
        for (std::size_t k = 0; k < count; ++k) {
            std::string other = spellings[k];
            other[i] = static_cast<char>(other[i] ^ 0x20); // the other case of an ASCII letter
            spellings.push_back(std::move(other));
        }
    }
    return spellings;
}

bool spellHeldNumbers(db::Connection &catalogue)
{
    const db::Engine engine = catalogue.engine();
    const bool server = engine == db::Engine::Postgres;
    dropMatchTables(catalogue);
    // The long numbers are kept folded as foldedCase() folds the catalogue's.
    const std::string rowId = server ? " BIGINT" : " INTEGER";
    catalogue.executeScript("CREATE TABLE " + spellingsTable(engine) + " (书号 TEXT PRIMARY KEY)" +
                            std::string(db::withoutRowId(engine)) + ";\nCREATE TABLE " + longNumbersTable(engine) +
                            " (书号 " + (server ? std::string("TEXT") : std::string(db::caseInsensitiveText())) +
                            " PRIMARY KEY)" + std::string(db::withoutRowId(engine)) + ";\nCREATE TABLE " +
                            hitsTable(engine) + " (行号" + rowId + " PRIMARY KEY)");
    std::vector<std::string> spelled;
    std::vector<std::string> tooLong;
    {
        db::Prepared held(catalogue, std::string("SELECT ") + schema::kBookNumber + " FROM " +
                                         db::temporaryTable(engine, quoteTable(schema::kHoldingsTable)) +
                                         " WHERE trim(" + schema::kBookNumber + ") <> ''");
        while (held.step()) {
            const std::string_view number = held.text(0);
            std::vector<std::string> spellings = caseSpellings(number);
            if (spellings.empty())
                tooLong.emplace_back(server ? foldedAscii(number) : std::string(number));
            std::move(spellings.begin(), spellings.end(), std::back_inserter(spelled));
        }
    }
    // In key order, each insert lands at the end of the table's tree.
    std::sort(spelled.begin(), spelled.end());
    spelled.erase(std::unique(spelled.begin(), spelled.end()), spelled.end());
    db::Transaction transaction(catalogue);
    insertValues(catalogue, "INSERT INTO " + spellingsTable(engine), spelled);
    insertValues(catalogue, std::string(db::insertIgnoring(engine)) + " " + longNumbersTable(engine), tooLong,
                 db::ignoringConflicts(engine));
    transaction.commit();
    return !tooLong.empty();
}

db::Statement heldCountStatement(db::Engine engine, std::string_view table, bool longNumbers)
{
    return db::Statement("SELECT count(*) FROM " + quoteTable(table) + " WHERE " + heldCondition(engine, longNumbers));
}

db::Statement findHeldStatement(db::Engine engine, std::string_view table, bool longNumbers)
{
    return db::Statement("INSERT INTO " + hitsTable(engine) + " SELECT " + std::string(db::rowIdColumn()) + " FROM " +
                         quoteTable(table) + " WHERE " + heldCondition(engine, longNumbers));
}

db::Statement heldSelectedCountStatement(db::Engine engine, std::string_view table)
{
    return db::Statement("SELECT count(*) FROM " + quoteTable(table) + " WHERE " + heldRows(engine) + " AND " +
                             schema::kSelected + " = ?",
                         {std::string(schema::kIsSelected)});
}

db::Statement markHeldStatement(db::Engine engine, std::string_view table)
{
    return db::Statement("UPDATE " + quoteTable(table) + " SET " + schema::kSelected + " = ? WHERE " + heldRows(engine),
                         {std::string(schema::kHeld)});
}

db::Statement deleteMarkedStatement(db::Engine engine, std::string_view table)
{
    return db::Statement("DELETE FROM " + quoteTable(table) + " WHERE " + heldRows(engine) + " AND " +
                             schema::kSelected + " = ?",
                         {std::string(schema::kHeld)});
}

void backupCatalogue(db::Connection &catalogue, const std::filesystem::path &backup)
{
    // A copy cut short (the process killed, the disk full) keeps its
    // temporary name, which no one takes for a backup and the next import
    // or start removes.
    ReplacementFile file(backup);
    catalogue.backupTo(file.temporaryPath());
    file.commitAsNewFile();
}

std::filesystem::path backupPath(const std::filesystem::path &catalogue, std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    const std::string stamp = std::to_string(local.tm_year + 1900) + twoDigits(local.tm_mon + 1) +
                              twoDigits(local.tm_mday) + "-" + twoDigits(local.tm_hour) + twoDigits(local.tm_min) +
                              twoDigits(local.tm_sec);
    const std::string stem = catalogue.stem().string() + "-导入前备份-" + stamp;
    const std::string extension = catalogue.extension().string();
    std::filesystem::path candidate = catalogue.parent_path() / (stem + extension);
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(candidate, ec); ++n)
        candidate = catalogue.parent_path() / (stem + "-" + std::to_string(n) + extension);
    return candidate;
}

bool HoldingsImportOutcome::ok() const
{
    return failure.empty() && std::all_of(collections.begin(), collections.end(),
                                          [](const CollectionImport &c) { return c.ok; });
}

std::int64_t HoldingsImportOutcome::deleted() const
{
    std::int64_t sum = 0;
    for (const auto &c : collections)
        sum += c.deleted;
    return sum;
}

std::int64_t HoldingsImportOutcome::selectedDeleted() const
{
    std::int64_t sum = 0;
    for (const auto &c : collections)
        sum += c.selectedDeleted;
    return sum;
}

std::vector<std::string> HoldingsImportOutcome::failedCollections() const
{
    std::vector<std::string> failed;
    for (const auto &c : collections)
        if (!c.ok)
            failed.push_back(c.table);
    return failed;
}

std::string importMessage(const HoldingsImportOutcome &outcome)
{
    if (!outcome.failure.empty())
        return outcome.failure;
    std::string text;
    if (outcome.ok()) {
        text = kImportDone;
    } else {
        text = "导入没有全部完成，以下图书馆的图书没有删除：";
        for (const auto &c : outcome.collections)
            if (!c.ok)
                text += "\n" + c.table + "：" + c.error;
    }
    text += "\n共删除已入藏的图书 " + std::to_string(outcome.deleted()) + " 本，其中已选 " +
            std::to_string(outcome.selectedDeleted()) + " 本。";
    if (outcome.inOneTransaction && outcome.deleted() > 0)
        text += "\n书目在服务器上，不做备份：所有图书馆的删除在一个事务中完成。";
    else if (outcome.backup.empty())
        text += "\n书目中没有已入藏的图书，书目没有改动，无需备份。";
    else
        text += "\n导入前的书目已备份为：" + outcome.backup.string();
    return text;
}

HoldingsImportOutcome importHoldings(const db::ConnectionSettings &catalogueSettings,
                                     const std::filesystem::path &holdings, HoldingsImportProgress *progress)
{
    HoldingsImportOutcome outcome;
    db::Connection catalogue(catalogueSettings);
    const bool server = catalogueSettings.engine == db::Engine::Postgres;
    bool longNumbers = false;
    std::optional<db::ExclusiveJobLock> lock;
    try {
        catalogue.open();
        if (catalogue.isReadOnly()) {
            outcome.failure = "导入异常!书目数据库是只读的，不能删除其中的图书。";
            return outcome;
        }
        lock.emplace(catalogue);
        if (!lock->held()) {
            outcome.failure = db::kAnotherJobRunning;
            return outcome;
        }
        if (!server) {
            // The copies of the holdings live in memory, never in a file; a
            // larger page cache keeps a collection's pages from being read
            // again between its marking and its delete.
            catalogue.executeScript("PRAGMA temp_store = MEMORY; PRAGMA cache_size = -65536");
            // The log is folded into the file once at the end, in one pass,
            // rather than every thousand pages in the middle of the deletes.
            catalogue.setAutoCheckpoint(0);
        }
        outcome.holdingsRows = copyHoldings(catalogue, holdings);
        longNumbers = spellHeldNumbers(catalogue);
    } catch (const HoldingsError &e) {
        outcome.failure = e.what();
        return outcome;
    } catch (const std::exception &e) {
        outcome.failure = "导入异常!" + std::string(e.what());
        return outcome;
    }

    if (server) {
        // A server's catalogue is not a file to copy: every collection goes
        // in one transaction instead, so that a failure anywhere deletes
        // nothing at all.
        outcome.inOneTransaction = true;
        std::string failedTable;
        try {
            db::Transaction transaction(catalogue);
            for (const int number : exportOrder()) {
                const std::string_view table = *collectionTable(number);
                failedTable = table;
                if (progress)
                    progress->collectionStarted(table);
                outcome.collections.push_back(deleteHeldBooks(catalogue, table, longNumbers));
            }
            transaction.commit();
        } catch (const std::exception &e) {
            outcome.collections.clear();
            outcome.failure = "导入异常!删除" + failedTable + "中已入藏的图书时出错，服务器上的书目没有改动：" +
                              std::string(e.what());
        }
    } else {
        // An import that finds no held book changes nothing and needs no
        // backup, so that importing the same holdings again leaves no copies.
        if (anyHeldBook(catalogue, longNumbers)) {
            const std::filesystem::path backup = backupPath(catalogue.settings().file, std::time(nullptr));
            try {
                backupCatalogue(catalogue, backup);
                outcome.backup = backup;
            } catch (const std::exception &e) {
                outcome.failure = "导入异常!无法备份书目数据库，没有删除任何图书：" + std::string(e.what());
                return outcome;
            }
        }

        try {
            // Left by an interrupted import; the copy above lives apart from it.
            catalogue.executeScript("DROP TABLE IF EXISTS main." + quoteTable(schema::kHoldingsTable));
        } catch (const db::DbError &) {
            // It stays; nothing below reads it.
        }

        for (const int number : exportOrder()) {
            const std::string_view table = *collectionTable(number);
            if (progress)
                progress->collectionStarted(table);
            outcome.collections.push_back(importCollection(catalogue, table, longNumbers));
        }
    }

    try {
        dropMatchTables(catalogue);
        dropHoldingsCopy(catalogue);
        catalogue.checkpoint();
    } catch (const db::DbError &) {
        // Temporary tables end with the connection anyway, and the next
        // checkpoint of any connection folds the log.
    }
    return outcome;
}

} // namespace tavrin::holdings
