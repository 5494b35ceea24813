#pragma once
// Writes a database result as a real Access file: a copy of a Jet 4 (.mdb)
// or ACE (.accdb) template with rows appended to one of its tables, as
// Access itself and mdbtools read it.
//
// The template is copied at once to a temporary file beside the target.
// Rows go onto new data pages appended to it; each page is written there
// when it is full, so that memory holds only the template's pages and the
// page being filled, whatever the number of rows. commit() records the rows
// in the table's row count, in the table's two usage maps and in the
// database's map of free pages, writes the pages it changed, syncs the
// file and renames it onto the target. Existing rows and pages stay as
// they were.
//
// Limits: text columns only (not memo); tables with indexes, autonumber,
// calculated or multi-valued columns are refused, since their bookkeeping
// is not kept; the finished file may hold at most kMaxResultFileBytes.

#include "access/access_reader.h"
#include "core/file_io.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::access {

// A row that could not be appended (a value longer than its column, text
// that is not UTF-8, a row larger than a page). The writer is unchanged and
// takes further rows.
class AccessRowError : public FileError {
public:
    using FileError::FileError;
};

// The largest result file the writer makes (Access's own limit is 2 GB).
inline constexpr std::uint64_t kMaxResultFileBytes = std::uint64_t{1} << 30;

class AccessResultWriter {
public:
    // Checks the template and copies it to a temporary file beside target.
    // columns names the columns that appendRow() fills, in that order; the
    // table's other columns stay null. Throws FileError when the
    // template is missing or not a Jet 4 / ACE file, has no such table, the
    // table has indexes or columns the writer cannot fill, a named column is
    // missing or not a text column, or the temporary file cannot be written.
    AccessResultWriter(const std::filesystem::path &templateFile, const std::filesystem::path &target,
                       std::string_view table, const std::vector<std::string> &columns);
    // Without commit(), removes the temporary file; the target is untouched.
    ~AccessResultWriter();
    AccessResultWriter(const AccessResultWriter &) = delete;
    AccessResultWriter &operator=(const AccessResultWriter &) = delete;

    // Appends a row: values[i] (UTF-8, or nullopt for a null) goes to
    // columns[i]. Throws AccessRowError for a row that cannot be stored,
    // leaving the writer as it was; FileError when the file would grow
    // past kMaxResultFileBytes, when a full page cannot be written to the
    // temporary file (a full disk), or after commit(); std::invalid_argument
    // when the number of values is not the number of columns.
    void appendRow(const std::vector<std::optional<std::string>> &values);

    // Writes the file, syncs it, renames it onto the target (replacing an
    // existing target only then) and syncs the directory. On failure
    // (FileError) no new file is left at the target and no temporary
    // file; an old target stays unless the directory sync after the rename
    // failed, when the new file is removed rather than left in doubt. The
    // writer is finished either way.
    void commit();

    std::uint64_t rowsAppended() const;
    access::Format format() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tavrin::access
