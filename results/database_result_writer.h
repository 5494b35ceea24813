#pragma once
// Writing a database result: a copy of the result template with one row per
// record inserted into 挑书结果, values bound as text.
//
// A record with a byline (a book exported from the catalogue) fills KX号,
// 书名, 作者, 出版日期 and 分类号; a record read from a result file fills
// KX号, 书名 (its Rest) and 分类号. A row that cannot be inserted gets an
// exception-log record (book number, engine message, CR LF) and then a
// reduced row instead: KX号 and 分类号 for a catalogue book, KX号 alone
// otherwise; a failure of the reduced row is ignored.
//
// The writer is chosen by the kind of the template: a SQLite template is
// filled through the database layer, a real Access template (Jet 4, ACE)
// through the writer of Access files (access_result_writer.h), so that the
// result opens in Microsoft Access.

#include "results/result_files.h"

#include <memory>

namespace tavrin::results {

// Builds the result in a temporary copy of the template beside the target,
// opened with a rollback journal so that the finished result is one
// self-contained file; inserts every record inside one transaction, which
// commit() makes durable before the copy is renamed onto the target.
class SqliteResultWriter : public ResultWriter {
public:
    SqliteResultWriter(const std::filesystem::path &target, const DatabaseResultSettings &settings);
    ~SqliteResultWriter() override;
    void write(const SaveDate &record) override;
    void commit() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The database writer for the template's kind. Throws FileError for a
// template that is missing, is no database the program can fill, or is a
// database this process has open.
std::unique_ptr<ResultWriter> openDatabaseResultWriter(const std::filesystem::path &target,
                                                       const DatabaseResultSettings &settings);

} // namespace tavrin::results
