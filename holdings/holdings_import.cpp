#include "holdings/holdings_import.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"

#include "db/database.h"
#include "catalogue/schema.h"
#include "holdings/holdings_source.h"
#include "core/replacement_file.h"

#include <algorithm>
#include <iterator>

namespace tavrin::holdings {
namespace {

// Every spelling of the held book numbers, for searches of the KX号 index.
constexpr const char *kSpellingsTable = "temp.馆藏书号";
// Held numbers with too many letters to spell out, compared without case.
constexpr const char *kLongNumbersTable = "temp.馆藏长书号";
// The row ids of the held books of the collection at hand.
constexpr const char *kHitsTable = "temp.馆藏命中";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The books of a collection whose number is held.
std::string heldCondition(bool longNumbers)
{
    std::string spelled = std::string(schema::kBookNumber) + " IN (SELECT 书号 FROM " + kSpellingsTable + ")";
    if (!longNumbers)
        return spelled;
    return "(" + spelled + " OR " + schema::kBookNumber + std::string(db::caseInsensitive()) + " IN (SELECT 书号 FROM " +
           kLongNumbersTable + "))";
}

std::string heldRows() { return std::string(db::rowIdColumn()) + " IN (SELECT 行号 FROM " + kHitsTable + ")"; }

void dropMatchTables(db::Connection &catalogue)
{
    catalogue.executeScript(std::string("DROP TABLE IF EXISTS ") + kSpellingsTable + ";\nDROP TABLE IF EXISTS " +
                            kLongNumbersTable + ";\nDROP TABLE IF EXISTS " + kHitsTable);
}

// Inserts one value per row, many rows per statement.
void insertValues(db::Connection &catalogue, const std::string &insertInto, const std::vector<std::string> &values)
{
    constexpr std::size_t kRowsPerStatement = 256;
    const auto statement = [&](std::size_t rows) {
        std::string sql = insertInto + " VALUES (?)";
        for (std::size_t i = 1; i < rows; ++i)
            sql += ", (?)";
        return sql;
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
            if (scalar(catalogue, heldCountStatement(collection.table, longNumbers)) > 0)
                return true;
        } catch (const db::DbError &) {
            return true;
        }
    }
    return false;
}

CollectionImport importCollection(db::Connection &catalogue, std::string_view table, bool longNumbers)
{
    CollectionImport result;
    result.table = table;
    try {
        db::Transaction transaction(catalogue);
        catalogue.execute(db::Statement(std::string("DELETE FROM ") + kHitsTable));
        const std::int64_t held = catalogue.execute(findHeldStatement(table, longNumbers));
        const std::int64_t selected = scalar(catalogue, heldSelectedCountStatement(table));
        const std::int64_t marked = catalogue.execute(markHeldStatement(table));
        const std::int64_t deleted = catalogue.execute(deleteMarkedStatement(table));
        if (marked != held || deleted != held)
            throw db::DbError("of " + std::to_string(held) + " held books " + std::to_string(marked) +
                              " were marked and " + std::to_string(deleted) + " deleted");
        transaction.commit();
        result.ok = true;
        result.deleted = deleted;
        result.selectedDeleted = selected;
    } catch (const std::exception &e) {
        result.error = e.what();
    }
    return result;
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
    dropMatchTables(catalogue);
    catalogue.executeScript(std::string("CREATE TABLE ") + kSpellingsTable +
                            " (书号 TEXT PRIMARY KEY) WITHOUT ROWID;\nCREATE TABLE " + kLongNumbersTable +
                            " (书号 " + std::string(db::caseInsensitiveText()) + " PRIMARY KEY) WITHOUT ROWID;\nCREATE TABLE " + kHitsTable +
                            " (行号 INTEGER PRIMARY KEY)");
    std::vector<std::string> spelled;
    std::vector<std::string> tooLong;
    {
        db::Prepared held(catalogue, std::string("SELECT ") + schema::kBookNumber + " FROM temp." +
                                         quoteTable(schema::kHoldingsTable) + " WHERE trim(" +
                                         schema::kBookNumber + ") <> ''");
        while (held.step()) {
            const std::string_view number = held.text(0);
            std::vector<std::string> spellings = caseSpellings(number);
            if (spellings.empty())
                tooLong.emplace_back(number);
            std::move(spellings.begin(), spellings.end(), std::back_inserter(spelled));
        }
    }
    // In key order, each insert lands at the end of the table's tree.
    std::sort(spelled.begin(), spelled.end());
    spelled.erase(std::unique(spelled.begin(), spelled.end()), spelled.end());
    db::Transaction transaction(catalogue);
    insertValues(catalogue, std::string("INSERT INTO ") + kSpellingsTable, spelled);
    insertValues(catalogue, std::string("INSERT OR IGNORE INTO ") + kLongNumbersTable, tooLong);
    transaction.commit();
    return !tooLong.empty();
}

db::Statement heldCountStatement(std::string_view table, bool longNumbers)
{
    return db::Statement("SELECT count(*) FROM " + quoteTable(table) + " WHERE " + heldCondition(longNumbers));
}

db::Statement findHeldStatement(std::string_view table, bool longNumbers)
{
    return db::Statement(std::string("INSERT INTO ") + kHitsTable + " SELECT " + std::string(db::rowIdColumn()) + " FROM " + quoteTable(table) +
                         " WHERE " + heldCondition(longNumbers));
}

db::Statement heldSelectedCountStatement(std::string_view table)
{
    return db::Statement("SELECT count(*) FROM " + quoteTable(table) + " WHERE " + heldRows() + " AND " +
                             schema::kSelected + " = ?",
                         {std::string(schema::kIsSelected)});
}

db::Statement markHeldStatement(std::string_view table)
{
    return db::Statement("UPDATE " + quoteTable(table) + " SET " + schema::kSelected + " = ? WHERE " + heldRows(),
                         {std::string(schema::kHeld)});
}

db::Statement deleteMarkedStatement(std::string_view table)
{
    return db::Statement("DELETE FROM " + quoteTable(table) + " WHERE " + heldRows() + " AND " +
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
    if (outcome.backup.empty())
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
    bool longNumbers = false;
    try {
        catalogue.open();
        if (catalogue.isReadOnly()) {
            outcome.failure = "导入异常!书目数据库是只读的，不能删除其中的图书。";
            return outcome;
        }
        // The copies of the holdings live in memory, never in a file; a
        // larger page cache keeps a collection's pages from being read again
        // between its marking and its delete.
        catalogue.executeScript("PRAGMA temp_store = MEMORY; PRAGMA cache_size = -65536");
        // The log is folded into the file once at the end, in one pass,
        // rather than every thousand pages in the middle of the deletes.
        catalogue.setAutoCheckpoint(0);
        outcome.holdingsRows = copyHoldings(catalogue, holdings);
        longNumbers = spellHeldNumbers(catalogue);
    } catch (const HoldingsError &e) {
        outcome.failure = e.what();
        return outcome;
    } catch (const std::exception &e) {
        outcome.failure = "导入异常!" + std::string(e.what());
        return outcome;
    }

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
