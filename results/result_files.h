#pragma once
// The result files: the records they carry, the writers the export uses, and
// the readers and writers of the merge.
//
// Text result: KX号, 分类号, 作者, 出版日期, 书名 joined by "   |   ", each
// line ending in CR CR LF. Tab result (".xls", not a workbook): the same five
// values joined by TAB, each line ending in CR LF. Both are GBK without a
// byte-order mark or header; values are written exactly as they are, so a
// value holding a separator or a line break disturbs its line.
// Database result: a copy of the result template "sr.mdb" with one row per
// book in 挑书结果 (KX号, 书名, 作者, 出版日期, 分类号, all text).

#include "core/logs.h"
#include "results/file_io.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::db {
class Connection;
}

namespace tavrin::results {

enum class ResultKind;

inline constexpr const char *kResultTemplateName = "sr.mdb";
inline constexpr const char *kTextSeparator = "   |   ";

// One selected book as the export writes it.
struct ExportedBook {
    std::string bookNumber;  // KX号
    std::string classNumber; // 分类号
    std::string author;      // 作者
    std::string published;   // 出版日期
    std::string title;       // 书名
};

// One book as the merge carries it.
struct SaveDate {
    std::string BookNumber;  // KX号, the merge's duplicate key
    // From a text or tab line: everything after the second column,
    // separators included. From a database result: 书名.
    std::string Rest;
    std::string ClassNumber; // 分类号

    bool operator==(const SaveDate &) const = default;
};

// ---------------------------------------------------------------- export writers

// Writes the books of one export, one at a time. finish() completes the file
// (writes what is buffered, commits the database); a writer destroyed without
// finish() leaves its file incomplete. Failures throw ResultFileError.
class ResultWriter {
public:
    virtual ~ResultWriter() = default;
    virtual void write(const ExportedBook &book) = 0;
    virtual void finish() = 0;
};

// Common ground of the two line layouts: the file is created empty (an old
// file of that name is truncated, never extended).
class LineResultWriter : public ResultWriter {
public:
    void write(const ExportedBook &book) override;
    void finish() override;

protected:
    LineResultWriter(const std::filesystem::path &output, std::string separator, std::string lineEnd);

private:
    GbkFileWriter file_;
    std::string separator_;
    std::string lineEnd_;
};

class TextResultWriter : public LineResultWriter {
public:
    explicit TextResultWriter(const std::filesystem::path &output);
};

class TabResultWriter : public LineResultWriter {
public:
    explicit TabResultWriter(const std::filesystem::path &output);
};

// Copies the template over the output (replacing any file), opens it with the
// result-database connection and inserts every book inside one transaction,
// committed durably by finish(). A book whose row cannot be inserted gets an
// exception-log record (book number, engine message) and then a row with
// KX号 and 分类号 alone; a failure of that row is ignored.
class DatabaseResultWriter : public ResultWriter {
public:
    DatabaseResultWriter(const std::filesystem::path &output, const std::filesystem::path &templateFile,
                         const Logs &logs);
    ~DatabaseResultWriter() override;
    void write(const ExportedBook &book) override;
    void finish() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The writer for a kind; templateFile is used for Database only.
std::unique_ptr<ResultWriter> createResultWriter(ResultKind kind, const std::filesystem::path &output,
                                                 const std::filesystem::path &templateFile, const Logs &logs);

// ---------------------------------------------------------------- merge readers

// Each appends the records of a whole file, in file order, and throws
// ResultFileError when the file cannot be read.
//
// Text and tab results are decoded from GBK and cut into lines at CR LF, a
// lone CR or a lone LF; a last line without a break is a line too.
// A text line gives a record when it holds two "   |   ": BookNumber before
// the first, ClassNumber between the two, Rest after the second; other lines
// (the empty ones between CR CR LF ends included) are skipped.
void ReadTextResult(const std::filesystem::path &path, std::vector<SaveDate> &records);
// Every tab line gives a record: BookNumber before the first TAB, ClassNumber
// up to the next TAB, Rest after it; a field stays empty when its TAB is missing.
void ReadTabResult(const std::filesystem::path &path, std::vector<SaveDate> &records);
// The same for the bytes of a whole file, as the two readers above take it.
void ParseTextResult(std::string_view gbkBytes, std::vector<SaveDate> &records);
void ParseTabResult(std::string_view gbkBytes, std::vector<SaveDate> &records);
// "select * from 挑书结果" in the order returned: KX号, 书名 as Rest, 分类号.
// A SQLite file or a real Access file; password is the catalogue password
// setting, which a database without a password ignores.
void ReadDatabaseResult(const std::filesystem::path &path, const std::string &password,
                        std::vector<SaveDate> &records);

// ---------------------------------------------------------------- merge writers

// Called before record index when index is a multiple of the writer's step
// (10 for text and tab, 50 for database) and before the last record.
using RecordProgress = std::function<void(std::size_t index, std::size_t count)>;

// BookNumber, ClassNumber, Rest joined by "   |   ", CR CR LF; the file is
// extended when it exists.
void WriteTextResult(const std::filesystem::path &path, const std::vector<SaveDate> &records,
                     const RecordProgress &progress = {});
// BookNumber, ClassNumber, Rest joined by TAB, CR LF; extended when it exists.
void WriteTabResult(const std::filesystem::path &path, const std::vector<SaveDate> &records,
                    const RecordProgress &progress = {});
// A copy of the template with one row per record (KX号, 书名 = Rest, 分类号),
// opened with the catalogue password setting. A failed row gets an
// exception-log record and then a row with KX号 alone, whose failure is ignored.
void WriteDatabaseResult(const std::filesystem::path &path, const std::filesystem::path &templateFile,
                         const std::string &password, const std::vector<SaveDate> &records, const Logs &logs,
                         const RecordProgress &progress = {});

} // namespace tavrin::results
