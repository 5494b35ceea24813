#pragma once
// The import of a library's holdings: the catalogue's books whose book number
// (KX号) stands in the holdings' 学校馆藏 are deleted for good, collection by
// collection in the export order. The job opens its own catalogue connection,
// so that it can run on a worker thread while the window keeps painting.
//
//  0. The catalogue's whole-catalogue job lock is taken (db/job_lock.h):
//     while another import or clearing of all selections runs, the job
//     stops here and says so.
//  1. The holdings are copied into a temporary 学校馆藏 of the connection
//     (holdings_source.h); a file that cannot serve ends the job here.
//  2. The catalogue is copied to a dated backup beside it through SQLite's
//     backup API, under a temporary name until the copy is complete, so
//     that the deleted books can be recovered; when no
//     collection holds a held book there is nothing to recover, and no
//     backup is made. A catalogue on a server is not a file to copy: there
//     step 4 runs for every collection in one transaction instead, and a
//     failure anywhere deletes nothing.
//  3. A 学校馆藏 left in the catalogue by an interrupted import is dropped.
//  4. In each collection, in one transaction: the held books are found,
//     counted (and how many of them were selected), marked '2' and deleted.
//     A collection whose transaction fails keeps every book and no mark.
//  5. The temporary tables are dropped and the catalogue's write-ahead log
//     is folded into the file.
//
// Book numbers match without regard to the case of Latin letters, through
// the collection tables' index on KX号: each held number is spelled in every
// case of its letters, and the catalogue's index is searched for each
// spelling. A number with more than kMaxSpelledLetters letters is matched by
// a case-insensitive scan of the table instead.

#include "catalogue/collections.h"

#include "db/connection_settings.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::db {
class Connection;
struct Statement;
} // namespace tavrin::db

namespace tavrin::holdings {

inline constexpr const char *kImportNotice = "正在导入，请稍后......";
inline constexpr const char *kImportDone = "导入完成";
inline constexpr int kMaxSpelledLetters = 4;

// The notice while a collection is imported: kImportNotice and the table.
std::string importNotice(std::string_view table);

// Every spelling of a book number that differs only in the case of its Latin
// letters, the number itself first; empty when the number has more than
// kMaxSpelledLetters letters.
std::vector<std::string> caseSpellings(std::string_view bookNumber);

// Fills the connection's temporary tables of held numbers (every spelling,
// and the numbers too long to spell) from its copy of the holdings made by
// copyHoldings(); returns whether some numbers were too long. Null and blank
// numbers match no book.
bool spellHeldNumbers(db::Connection &catalogue);

// The statements of one collection. The first asks whether a backup is
// needed; the others run in the collection's transaction: the row ids of
// the held books (found through the KX号 index, and with longNumbers also
// those whose held number was too long to spell out) go into a temporary
// table, and the books of those rows are counted, marked and deleted.
db::Statement heldCountStatement(db::Engine engine, std::string_view table, bool longNumbers = false);
db::Statement findHeldStatement(db::Engine engine, std::string_view table, bool longNumbers = false);
db::Statement heldSelectedCountStatement(db::Engine engine, std::string_view table);
db::Statement markHeldStatement(db::Engine engine, std::string_view table);
db::Statement deleteMarkedStatement(db::Engine engine, std::string_view table);

// Copies the catalogue through the engine's backup to a temporary file
// beside backup (see replacement_file.h) and gives it the name backup only
// when the copy is complete, never over an existing file. Throws DbError or
// FileError; nothing is left under either name then.
void backupCatalogue(db::Connection &catalogue, const std::filesystem::path &backup);

// The backup beside the catalogue: "<name>-导入前备份-YYYYMMDD-HHMMSS<ext>" in
// local time, with "-2", "-3" ... added when such a file exists already.
std::filesystem::path backupPath(const std::filesystem::path &catalogue, std::time_t when);

struct CollectionImport {
    std::string table;
    bool ok = false;
    std::int64_t deleted = 0;         // books deleted
    std::int64_t selectedDeleted = 0; // of them, books that were selected ('1')
    std::string error;                // the engine's message, when not ok
};

struct HoldingsImportOutcome {
    // Set when the job stopped before any collection: the holdings could not
    // be read, the catalogue could not be opened or written, or the backup
    // failed. Nothing was deleted then.
    std::string failure;
    std::int64_t holdingsRows = 0;           // rows of the holdings' 学校馆藏
    std::filesystem::path backup;            // the backup made; empty when nothing was held
    // A catalogue on a server: no backup file; every collection was deleted
    // from in one transaction, and a failure anywhere left every book.
    bool inOneTransaction = false;
    std::vector<CollectionImport> collections; // in the import order

    // Every collection succeeded.
    bool ok() const;
    std::int64_t deleted() const;
    std::int64_t selectedDeleted() const;
    std::vector<std::string> failedCollections() const;
};

// What the user is told at the end: "导入完成" (only when every collection
// succeeded) or the collections that failed with their messages, then the
// books deleted and where the backup is (or that none was needed); or the
// failure alone.
std::string importMessage(const HoldingsImportOutcome &outcome);

class HoldingsImportProgress {
public:
    virtual ~HoldingsImportProgress() = default;
    // Before each collection, in the import order.
    virtual void collectionStarted(std::string_view table) = 0;
};

// Runs the whole import on a connection of its own to the catalogue. Never
// throws for a failure of the holdings, the catalogue or a collection: the
// outcome says what happened.
HoldingsImportOutcome importHoldings(const db::ConnectionSettings &catalogueSettings,
                                     const std::filesystem::path &holdings,
                                     HoldingsImportProgress *progress = nullptr);

} // namespace tavrin::holdings
