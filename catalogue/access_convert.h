#pragma once
// Converting a vendor's Access catalogue, once, into the program's own
// catalogue: a SQLite file that serves a million books and stores every pick.
//
//  - Every table and row is carried over in the file's order (the 22
//    collection tables, 图书馆表, 分类表 and any other table), values as the
//    Access reader gives them, flags included. Columns get the types the
//    program needs (出版日期范围 and 编号 integer, 分类号 of the collection
//    tables and 分类表 with COLLATE NOCASE); other columns keep the Access
//    kind (integer or text).
//  - A table of the program that the file lacks is created empty, and a
//    column of the program that a table lacks is added, so that the
//    program's statements and indexes find them; the summary names both.
//  - A table that yields another number of rows than the file records for
//    it stops the conversion: a damaged file must not become a catalogue
//    with books missing.
//  - The new file is written as a ReplacementFile (core/replacement_file.h):
//    under a temporary name beside the target, appearing under the target's
//    name only when it is complete and on disk; a conversion that fails or
//    is cancelled leaves no file behind, and one that was killed leaves a
//    temporary file that the next writer in that folder removes.
//  - Converting class.mdb in place keeps the original beside it as a dated
//    backup (class-access-YYYYMMDD-hhmmss.mdb), never modified: the backup is
//    the original file itself under a second name (a whole copy where the
//    file system has no second names), and the converted file replaces the
//    name class.mdb in one step.
//  - The Access tables are read through readAccessTables() alone (see
//    access_table_source.h) and copied by the database layer's copier of
//    Access tables (db/access_snapshot.h), which also fills the snapshot of
//    an Access file opened read-only; columns are declared by
//    accessColumnType() (catalogue_schema.h) in both.

#include "access/access_table_source.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <stdexcept>

namespace tavrin::catalogue {

using access::readAccessTables;
using access::SourceRow;
using access::SourceTable;
using access::TableSink;

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ConversionCancelled : public ConversionError {
public:
    ConversionCancelled() : ConversionError("the conversion was cancelled") {}
};

struct ConversionProgress {
    enum class Stage { Copying, Indexing };
    Stage stage = Stage::Copying;
    std::int64_t rowsDone = 0;
    std::int64_t rowsTotal = 0; // as the file records them
    std::string table;          // the table being copied
};

struct ConvertedTable {
    std::string name;
    std::int64_t rows = 0;
};

struct ConversionSummary {
    std::vector<ConvertedTable> tables; // in the file's order
    std::int64_t rows = 0;
    std::vector<std::string> addedTables;  // tables of the program the file lacked
    std::vector<std::string> addedColumns; // "table.column" the file lacked
    std::filesystem::path backup;          // in-place conversion: the original's new name
};

struct ConversionOptions {
    // Recorded in the new catalogue (db::setDatabasePassword); empty: none.
    std::string password;
    // Called on the converting thread at every table and every few thousand rows.
    std::function<void(const ConversionProgress &)> progress;
    // Set from any thread to stop the conversion (ConversionCancelled).
    const std::atomic<bool> *cancel = nullptr;
};

// Where the tables come from: a function that hands them to a sink.
using TableSource = std::function<void(TableSink &)>;
TableSource accessTableSource(const std::filesystem::path &file);

// Writes a new catalogue at target, which must not exist, from the source.
// Throws ConversionError (ConversionCancelled when cancelled) with the reason.
ConversionSummary convertCatalogue(const TableSource &source, const std::filesystem::path &target,
                                   const ConversionOptions &options);
// The same from an Access file.
ConversionSummary convertAccessCatalogue(const std::filesystem::path &access, const std::filesystem::path &target,
                                         const ConversionOptions &options);
// Converts the Access catalogue at path into a catalogue under the same name,
// the original kept as a dated backup beside it (summary.backup). No
// connection of this process may have the file open.
ConversionSummary convertCatalogueInPlace(const std::filesystem::path &path, const ConversionOptions &options);

// The backup name of a catalogue converted at that local time:
// class.mdb -> class-access-20240131-093005.mdb.
std::filesystem::path backupPathFor(const std::filesystem::path &catalogue, const std::tm &localTime);

} // namespace tavrin::catalogue
