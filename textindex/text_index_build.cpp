// Building the text index: one consistent reading of the catalogue's books
// written into a new file beside the index (a ReplacementFile: temporary
// name, writer's lock, cleanup of files left by builds that died), which
// replaces the index file only when it is complete and only when no
// connection has the old one open.

#include "textindex/text_index.h"
#include "catalogue/table_names.h"

#include "core/file_io.h"
#include "core/replacement_file.h"
#include "textindex/pair_tokenizer.h"
#include "textindex/text_index_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

namespace tavrin::textindex {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kProgressEvery = 8192;
constexpr std::int64_t kCancelEvery = 1024;

// The engine's companion files of a database file.
const char *const kCompanions[] = {"-journal", "-wal", "-shm"};

fs::path withSuffix(const fs::path &path, std::string_view suffix)
{
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

void removeWithCompanions(const fs::path &path)
{
    std::error_code ec;
    fs::remove(path, ec);
    for (const char *companion : kCompanions)
        fs::remove(withSuffix(path, companion), ec);
}

// Whether the file at path may be replaced: nobody has it open as an index.
// Every connection that uses an index file has it open in WAL mode and holds
// the engine's shared lock on it for as long as it is attached, so switching
// the file out of WAL mode succeeds only when no connection, of any process,
// has it; once switched, no connection takes it up again (readIndexFile()
// accepts only WAL files).
bool mayReplace(const fs::path &path)
{
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // Companion files without their database (it was deleted, perhaps
        // while a connection had it open) would be taken for the new file's
        // and their log replayed into it: they go. A connection that still
        // has the deleted file open keeps its own descriptors, and the engine
        // neither writes to nor checkpoints a database whose file is gone, so
        // it never touches these names again.
        removeWithCompanions(path);
        return true;
    }
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    db::detail::DatabasePtr db(raw);
    if (rc != SQLITE_OK)
        db::throwError(raw, path.string());
    sqlite3_extended_result_codes(raw, 1);
    // Busy: another connection has it. Not a database, or a damaged one:
    // nobody uses it as an index, unless a connection still has it in WAL
    // mode (its shared-memory file is there).
    const auto verdict = [&]() {
        const int code = sqlite3_errcode(raw) & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return false;
        if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT)
            db::throwError(raw, path.string());
        std::error_code ignored;
        return !fs::exists(withSuffix(path, "-shm"), ignored);
    };
    sqlite3_stmt *stmtRaw = nullptr;
    if (sqlite3_prepare_v2(raw, "PRAGMA journal_mode=DELETE", -1, &stmtRaw, nullptr) != SQLITE_OK)
        return verdict();
    db::detail::StatementPtr stmt(stmtRaw);
    if (sqlite3_step(stmtRaw) != SQLITE_ROW)
        return verdict();
    return db::columnText(stmtRaw, 0) == "delete";
}

// The new index file, written without a journal and without syncs (nobody
// else sees it until it is complete); the build syncs it once at the end.
class IndexWriter {
public:
    // A set cancel flag interrupts the writer's statements (the last merge
    // of the index included), which then fail.
    IndexWriter(const fs::path &path, const std::atomic<bool> *cancel)
    {
        sqlite3 *raw = nullptr;
        // Only the building thread uses this connection.
        const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK)
            db::throwError(db_.get(), path.string());
        registerPairTokenizer(db_.get());
        if (cancel)
            sqlite3_progress_handler(db_.get(), 10000, &IndexWriter::interrupted,
                                     const_cast<void *>(static_cast<const void *>(cancel)));
        file::exec(db_.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-32768;");
        file::exec(db_.get(), "PRAGMA application_id=" + std::to_string(file::kApplicationId) + ";" +
                                  file::createTablesSql() + "BEGIN");
        const auto insert = [this](const char *table) {
            return file::prepare(db_.get(), std::string("insert into ") + table + " (rowid, text) values (?, ?)");
        };
        blobsMatch_ = file::likeMatchesBlobs(db_.get());
        titles_ = insert(file::kTitlesTable);
        authors_ = insert(file::kAuthorsTable);
    }

    // The title and the author of the current row of a selectBooksSql()
    // statement. Blobs go in as nulls when LIKE never matches them.
    void add(std::int64_t key, sqlite3_stmt *book)
    {
        add(titles_.get(), key, book, 1);
        add(authors_.get(), key, book, 2);
    }

    // Stores the fingerprint and the layout's version and leaves the file in
    // WAL mode, closed.
    void finish(const CataloguePrint &print)
    {
        titles_.reset();
        authors_.reset();
        {
            const auto row = file::prepare(db_.get(), std::string("insert into ") + file::kPrintTable +
                                                          " (collection, books, hashsum) values (?, ?, ?)");
            for (std::size_t i = 0; i < print.size(); ++i) {
                sqlite3_bind_int64(row.get(), 1, static_cast<std::int64_t>(i + 1));
                sqlite3_bind_int64(row.get(), 2, print[i].books);
                if (print[i].sum)
                    sqlite3_bind_int64(row.get(), 3, static_cast<std::int64_t>(*print[i].sum));
                else
                    sqlite3_bind_null(row.get(), 3);
                if (sqlite3_step(row.get()) != SQLITE_DONE)
                    db::throwError(db_.get());
                sqlite3_reset(row.get());
            }
        }
        // One segment per table: a search then reads one doclist per token
        // instead of merging several (phrases answer about twice as fast).
        for (const char *table : {file::kTitlesTable, file::kAuthorsTable})
            file::exec(db_.get(), std::string("insert into ") + table + " (" + table + ") values ('optimize');");
        file::exec(db_.get(), "PRAGMA user_version=" + std::to_string(file::formatVersion(db_.get())) + "; COMMIT;");
        // Switching to WAL rewrites the header in a transaction of its own.
        file::exec(db_.get(), "PRAGMA journal_mode=WAL;");
        if (sqlite3_close(db_.get()) != SQLITE_OK)
            db::throwError(db_.get(), "the text index could not be closed");
        db_.release();
    }

private:
    static int interrupted(void *cancel)
    {
        return static_cast<const std::atomic<bool> *>(cancel)->load(std::memory_order_relaxed) ? 1 : 0;
    }

    void add(sqlite3_stmt *insert, std::int64_t key, sqlite3_stmt *book, int column)
    {
        sqlite3_bind_int64(insert, 1, key);
        if (!blobsMatch_ && sqlite3_column_type(book, column) == SQLITE_BLOB)
            sqlite3_bind_null(insert, 2);
        else
            sqlite3_bind_value(insert, 2, sqlite3_column_value(book, column));
        const int rc = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (rc != SQLITE_DONE)
            db::throwError(db_.get());
    }

    db::detail::DatabasePtr db_;
    bool blobsMatch_ = false;
    db::detail::StatementPtr titles_;
    db::detail::StatementPtr authors_;
};

std::int64_t countBooks(sqlite3 *db, const std::vector<std::string_view> &tables)
{
    std::int64_t total = 0;
    for (std::string_view table : tables) {
        const auto stmt = file::prepare(db, "select count(*) from main." + quoteTable(table));
        if (sqlite3_step(stmt.get()) != SQLITE_ROW)
            db::throwError(db);
        total += sqlite3_column_int64(stmt.get(), 0);
    }
    return total;
}

bool cancelled(const BuildControl &control)
{
    return control.cancel && control.cancel->load(std::memory_order_relaxed);
}

} // namespace

namespace {

BuildResult build(db::Connection &catalogue, const BuildControl &control, std::optional<ChangeMarks> *marks)
{
    sqlite3 *source = db::detail::Access::handle(catalogue);
    if (catalogue.isAccessSnapshot())
        throw db::DbError("An Access file has no text index.");
    const fs::path index = indexPathFor(catalogue.settings().file);

    // Declared before the writer, so that the writer's connection is closed
    // before a file given up is removed.
    std::optional<ReplacementFile> replacement;
    try {
        replacement.emplace(index);
    } catch (const FileError &e) {
        throw db::DbError(std::string("The text index cannot be written: ") + e.what());
    }
    IndexWriter writer(replacement->temporaryPath(), control.cancel);
    CataloguePrint print;
    std::optional<ChangeMarks> marksRead;
    {
        file::ReadTransaction read(source);
        // In the transaction the books are read in: the new index describes
        // the catalogue as of these marks.
        marksRead = readChangeMarks(catalogue);
        std::vector<std::string_view> present;
        for (const Collection &c : collections())
            if (file::hasMainTable(source, c.table))
                present.push_back(c.table);
        const std::int64_t total = countBooks(source, present);
        std::int64_t done = 0;
        if (control.progress)
            control.progress(0, total);
        for (const Collection &c : collections()) {
            if (!file::hasMainTable(source, c.table))
                continue;
            CollectionPrint &entry = print[static_cast<std::size_t>(c.number - 1)];
            entry.books = 0;
            std::uint64_t sum = 0;
            const std::int64_t key = file::collectionKey(c.number);
            const auto books = file::prepare(source, selectBooksSql("main", c.table));
            sqlite3_stmt *s = books.get();
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const std::int64_t rowid = sqlite3_column_int64(s, 0);
                if (!isIndexableRowId(rowid))
                    throw db::DbError("The book with row number " + std::to_string(rowid) + " of " +
                                      std::string(c.table) + " is outside what the text index can hold.");
                writer.add(key + rowid, s);
                sum += rowHash(s);
                ++entry.books;
                ++done;
                if (done % kCancelEvery == 0 && cancelled(control))
                    return BuildResult::Cancelled;
                if (control.progress && done % kProgressEvery == 0)
                    control.progress(done, total);
            }
            if (rc != SQLITE_DONE)
                db::throwError(source);
            entry.sum = sum;
        }
        if (cancelled(control))
            return BuildResult::Cancelled;
        writer.finish(print);
        if (control.progress)
            control.progress(done, done);
    }
    if (::fsync(replacement->descriptor()) != 0)
        throw db::DbError("The text index could not be written: " + std::string(std::strerror(errno)));
    if (!mayReplace(index))
        return BuildResult::InUse;
    try {
        // A rename that a crash undoes (the folder's sync failed) costs
        // nothing but a rebuild: the index found then is missing or stale.
        replacement->commit();
    } catch (const FileError &e) {
        throw db::DbError(std::string("The text index could not be put in place: ") + e.what());
    }
    if (marks)
        *marks = std::move(marksRead);
    return BuildResult::Built;
}

} // namespace

BuildResult buildIndex(db::Connection &catalogue, const BuildControl &control, std::optional<ChangeMarks> *marks)
{
    if (marks)
        marks->reset();
    try {
        return build(catalogue, control, marks);
    } catch (const db::DbError &) {
        // A statement interrupted by the cancel flag fails like any other.
        if (cancelled(control))
            return BuildResult::Cancelled;
        throw;
    }
}

} // namespace tavrin::textindex
