#pragma once
// The result files and the one interface through which the export and the
// merge read and write them: a reader and a writer per kind, all carrying
// SaveDate records.
//
// Text result: KX号, 分类号 and the rest joined by "   |   ", each line ending
// in CR CR LF. Tab result (".xls", not a workbook): the same joined by TAB,
// each line ending in CR LF. Both are GBK without a byte-order mark or header;
// values are written exactly as they are, so a value holding a separator or
// a line break disturbs its line. Database result: a copy of the result
// template with one row per record in 挑书结果 (KX号, 书名, 作者, 出版日期,
// 分类号, all text). Excel result: see xlsx_result_writer.h; its reader
// hands on the 书名 as Rest and the other values as the byline.
//
// Every writer builds its file under a temporary name beside the target and
// puts it in place only when commit() completes; a writer given up without
// commit() leaves the target as it was and no file of its own behind.

#include "core/logs.h"
#include "core/file_io.h"
#include "results/result_record.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::results {

enum class ResultKind;

// A record as a reader hands it on: its texts are good during the call only.
struct RecordView {
    std::string_view BookNumber;
    std::string_view Rest;
    std::string_view ClassNumber;
    // The record's byline as bylineText() writes it, when its file has one
    // (an Excel result); empty otherwise.
    std::string_view Byline{};
};

using RecordSink = std::function<void(const RecordView &)>;

class ResultReader {
public:
    virtual ~ResultReader() = default;
    // Hands every record of the file to sink, in file order, holding only a
    // piece of the file at a time. Throws FileError naming the file
    // when it cannot be read; what sink throws passes through unchanged.
    virtual void read(const RecordSink &sink) = 0;
    // Appends the records of the whole file, in file order.
    void readInto(std::vector<SaveDate> &records);
};

class ResultWriter {
public:
    // Without commit(): the temporary file is removed, the target untouched.
    virtual ~ResultWriter() = default;
    // Throws FileError when the record cannot be written.
    virtual void write(const SaveDate &record) = 0;
    // Completes the file and renames it onto the target. Throws
    // FileError; the file is given up then.
    virtual void commit() = 0;
};

// What a database result is made from.
struct DatabaseResultSettings {
    std::filesystem::path templateFile;
    // The password setting the result is opened with (the merge opens it
    // with the catalogue's settings); none for the export's result
    // connection. A template without a password opens under either.
    std::optional<std::string> password;
    // Where rows that cannot be inserted are recorded.
    Logs logs = Logs();
};

// The reader of a kind. password is the catalogue password setting that a
// database result is opened with.
std::unique_ptr<ResultReader> openResultReader(ResultKind kind, const std::filesystem::path &file,
                                               const std::string &password = {});

// The writer of a kind; database is used for Database results only. Throws
// FileError when the result cannot be started (a folder that takes no
// file, a missing or unusable template).
std::unique_ptr<ResultWriter> openResultWriter(ResultKind kind, const std::filesystem::path &target,
                                               const DatabaseResultSettings &database);

} // namespace tavrin::results
