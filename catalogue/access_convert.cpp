#include "catalogue/access_convert.h"
#include "core/ascii.h"
#include "core/file_io.h"
#include "core/open_databases.h"
#include "core/replacement_file.h"
#include "catalogue/table_names.h"


#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "db/access_snapshot.h"
#include "db/database.h"
#include "db/dialect.h"
#include "db/password.h"
#include "catalogue/schema.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace tavrin::catalogue {
namespace {

namespace fs = std::filesystem;

// Rows between two progress reports, and between two looks at the cancel flag.
constexpr std::int64_t kProgressRows = 4096;
constexpr std::int64_t kCancelRows = 512;
// Page cache of the converting connection (KiB): the indexes are sorted in
// memory instead of in temporary files.
constexpr int kCacheKiB = 128 * 1024;

// Names of the Access file are carried over as they are, as quoted
// identifiers (a quote inside doubled), never as statement text.
using db::quoteIdentifier;

// Names SQLite or the program keep for themselves.
bool reservedName(std::string_view table)
{
    const std::string upper = foldedAscii(table);
    return upper.rfind("SQLITE_", 0) == 0 || upper == foldedAscii(db::kSecurityTable);
}

// ---------------------------------------------------------------- files

std::string systemError(int error) { return std::strerror(error); }

// The contents of a file written, before it takes its name.
void syncContents(const ReplacementFile &file)
{
    if (::fsync(file.descriptor()) != 0)
        throw ConversionError("cannot write " + file.temporaryPath().string() + " to the disk: " +
                              systemError(errno));
}

// ---------------------------------------------------------------- the writer

// The copier of Access tables with what a conversion adds: names the
// program keeps for itself refused, progress and cancellation, every table
// checked whole, and the program's own tables and columns where the file
// lacks them.
class CatalogueWriter : public db::AccessTableCopy {
public:
    CatalogueWriter(db::Connection &connection, const ConversionOptions &options)
        : AccessTableCopy(connection, &accessColumnType), connection_(connection), options_(options)
    {
    }

    void tables(const std::vector<SourceTable> &tables) override
    {
        std::set<std::string> seen;
        for (const SourceTable &t : tables) {
            if (reservedName(t.name))
                throw ConversionError("the Access file has a table named \"" + t.name +
                                      "\", a name the program keeps for itself");
            if (!seen.insert(foldedAscii(t.name)).second)
                throw ConversionError("the Access file has two tables named \"" + t.name + "\"");
            total_ += std::max<std::int64_t>(0, t.declaredRows);
        }
        AccessTableCopy::tables(tables);
    }

    void beginTable(std::size_t index, const std::vector<access::Column> &columns) override
    {
        if (index < listed().size())
            report(listed()[index].name);
        AccessTableCopy::beginTable(index, columns);
    }

    void row(std::size_t index, const SourceRow &values) override
    {
        AccessTableCopy::row(index, values);
        ++done_;
        if (done_ % kCancelRows == 0)
            checkCancel();
        if (done_ % kProgressRows == 0)
            report(listed()[index].name);
    }

    // After the last row: every table whole, then the program's own tables
    // and columns where the file lacks them.
    ConversionSummary finish()
    {
        ConversionSummary summary;
        for (std::size_t i = 0; i < listed().size(); ++i) {
            const SourceTable &t = listed()[i];
            const std::int64_t read = rowsCopied(i);
            if (t.declaredRows >= 0 && read != t.declaredRows)
                throw ConversionError("the Access file records " + std::to_string(t.declaredRows) +
                                      " rows in the table \"" + t.name + "\" but " + std::to_string(read) +
                                      " could be read; the file is damaged (let Access compact and repair it, "
                                      "then convert it again)");
            if (created(i))
                summary.tables.push_back({t.name, read});
            summary.rows += read;
        }
        addProgramTables(summary);
        return summary;
    }

    void checkCancel() const
    {
        if (options_.cancel && options_.cancel->load())
            throw ConversionCancelled();
    }

    void reportIndexing() const
    {
        if (options_.progress)
            options_.progress({ConversionProgress::Stage::Indexing, done_, std::max(total_, done_), {}});
    }

private:
    void report(const std::string &table) const
    {
        if (options_.progress)
            options_.progress({ConversionProgress::Stage::Copying, done_, std::max(total_, done_), table});
    }

    std::vector<std::string> columnsOf(const std::string &table)
    {
        std::vector<std::string> names;
        db::Prepared info(connection_, "select name from pragma_table_info(?)");
        info.bind(0, table);
        while (info.step())
            names.emplace_back(info.text(0));
        return names;
    }

    void addProgramTables(ConversionSummary &summary)
    {
        std::vector<std::string> own;
        for (const Collection &c : collections())
            own.emplace_back(c.table);
        own.emplace_back(schema::kCollectionsTable);
        own.emplace_back(schema::kClassTable);
        for (const std::string &table : own) {
            const std::vector<std::string> present = columnsOf(table);
            if (present.empty()) {
                std::string create = "CREATE TABLE " + quoteTable(table) + " (";
                bool first = true;
                for (const std::string_view column : programColumns(table)) {
                    create += (first ? "" : ", ") + quoteIdentifier(column) + " " + accessColumnType(table, column, false);
                    first = false;
                }
                connection_.executeScript(create + ")");
                summary.addedTables.push_back(table);
                continue;
            }
            for (const std::string_view column : programColumns(table)) {
                const bool has = std::any_of(present.begin(), present.end(),
                                             [&](const std::string &p) { return equalsIgnoringAsciiCase(p, column); });
                if (has)
                    continue;
                connection_.executeScript("ALTER TABLE " + quoteTable(table) + " ADD COLUMN " +
                                          quoteIdentifier(column) + " " + accessColumnType(table, column, false));
                summary.addedColumns.push_back(table + "." + std::string(column));
            }
        }
    }

    db::Connection &connection_;
    const ConversionOptions &options_;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
};

// Writes the complete catalogue into the temporary file of file, on the
// disk; on any failure the temporary file goes with file.
ConversionSummary writeCatalogue(const TableSource &source, const ReplacementFile &file,
                                 const ConversionOptions &options)
{
    try {
        ConversionSummary summary;
        {
            db::Connection connection(db::withRollbackJournal(db::sqliteFile(file.temporaryPath())));
            // The file is new and is thrown away if anything fails, so the
            // load needs neither a journal nor synchronous writes; it reaches
            // the disk as a whole before it gets its name.
            connection.executeScript("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                                     std::to_string(kCacheKiB) + "; PRAGMA temp_store=MEMORY;");
            {
                CatalogueWriter writer(connection, options);
                {
                    db::Transaction transaction(connection);
                    source(writer);
                    summary = writer.finish();
                    writer.checkCancel();
                    transaction.commit();
                }
                writer.reportIndexing();
                createCatalogueIndexes(connection);
                writer.checkCancel();
            }
            db::setDatabasePassword(connection, options.password);
            connection.executeScript("PRAGMA journal_mode=WAL;");
            connection.close();
        }
        syncContents(file);
        return summary;
    } catch (const ConversionError &) {
        throw;
    } catch (const access::AccessError &e) {
        throw ConversionError(e.what()); // it names the file and what is wrong
    } catch (const std::exception &e) {
        throw ConversionError("cannot write " + file.temporaryPath().string() + ": " + e.what());
    }
}

// The temporary file beside target that the catalogue is written into.
std::unique_ptr<ReplacementFile> temporaryFileFor(const fs::path &target)
{
    try {
        return std::make_unique<ReplacementFile>(target);
    } catch (const FileError &e) {
        throw ConversionError(e.what()); // it names the target and why
    }
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::tm localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The original under its backup name as well: a second name of the same
// file where the file system allows it, else a copy that takes the name only
// once it is whole on the disk.
void keepBackup(const fs::path &original, const fs::path &backup)
{
    if (::link(original.c_str(), backup.c_str()) == 0)
        return;
    if (errno == EEXIST)
        throw ConversionError("the file " + backup.string() + " exists already");
    try {
        ReplacementFile copy(backup);
        std::error_code ec;
        if (!fs::copy_file(original, copy.temporaryPath(), fs::copy_options::overwrite_existing, ec))
            throw ConversionError("cannot keep the original as " + backup.string() + ": " + ec.message());
        syncContents(copy);
        copy.commitAsNewFile();
    } catch (const FileError &e) {
        throw ConversionError(e.what());
    }
}

} // namespace

TableSource accessTableSource(const fs::path &file)
{
    return [file](TableSink &sink) { readAccessTables(file, sink); };
}

ConversionSummary convertCatalogue(const TableSource &source, const fs::path &target, const ConversionOptions &options)
{
    std::error_code ec;
    if (fs::exists(target, ec))
        throw ConversionError("the file " + target.string() + " exists already");
    const auto file = temporaryFileFor(target);
    ConversionSummary summary = writeCatalogue(source, *file, options);
    try {
        file->commitAsNewFile();
    } catch (const FileError &e) {
        throw ConversionError(fs::exists(target, ec) ? "the file " + target.string() + " exists already" : e.what());
    }
    return summary;
}

ConversionSummary convertAccessCatalogue(const fs::path &access, const fs::path &target,
                                         const ConversionOptions &options)
{
    if (access::detectFormat(access) == access::Format::NotAccess)
        throw ConversionError(access.string() + " is not an Access file");
    return convertCatalogue(accessTableSource(access), target, options);
}

ConversionSummary convertCatalogueInPlace(const fs::path &path, const ConversionOptions &options)
{
    // A SQLite connection of this process on the file would lose its locks
    // when the header is read below, and its file when the name is replaced.
    if (isOpenDatabase(path))
        throw ConversionError(path.string() + " is open in the program");
    if (access::detectFormat(path) == access::Format::NotAccess)
        throw ConversionError(path.string() + " is not an Access file");
    const auto file = temporaryFileFor(path);
    ConversionSummary summary = writeCatalogue(accessTableSource(path), *file, options);

    // Two conversions within one second get distinct backups.
    const fs::path first = backupPathFor(path, localNow());
    fs::path backup = first;
    std::error_code ec;
    for (int n = 2; fs::exists(backup, ec); ++n)
        backup = first.parent_path() /
                 (first.stem().string() + "-" + std::to_string(n) + first.extension().string());
    keepBackup(path, backup);
    // One step replaces the name: class.mdb is the Access file until it is
    // the complete converted catalogue.
    try {
        file->commit();
    } catch (const FileError &e) {
        fs::remove(backup, ec);
        throw ConversionError(e.what());
    }
    summary.backup = backup;
    return summary;
}

fs::path backupPathFor(const fs::path &catalogue, const std::tm &t)
{
    const std::string stamp = std::to_string(t.tm_year + 1900) + twoDigits(t.tm_mon + 1) + twoDigits(t.tm_mday) + "-" +
                              twoDigits(t.tm_hour) + twoDigits(t.tm_min) + twoDigits(t.tm_sec);
    return catalogue.parent_path() / (catalogue.stem().string() + "-access-" + stamp + catalogue.extension().string());
}

} // namespace tavrin::catalogue
