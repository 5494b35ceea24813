#include "results/result_files.h"

#include "catalogue/database.h"
#include "catalogue/schema.h"
#include "core/gbk.h"
#include "results/result_kind.h"


#include <optional>
#include <string_view>
#include <system_error>

namespace tavrin::results {
namespace {

// ---------------------------------------------------------------- lines

// Calls f for every line of a text: a line ends at CR LF, a lone CR or a lone
// LF (the break is not part of it); a last line without a break counts.
template <class F>
void forEachLine(std::string_view text, F &&f)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

// Cuts the text before the first separator off the front of rest.
std::optional<std::string_view> takeField(std::string_view &rest, std::string_view separator)
{
    const std::size_t at = rest.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = rest.substr(0, at);
    rest.remove_prefix(at + separator.size());
    return field;
}

bool progressDue(std::size_t index, std::size_t count, std::size_t step)
{
    return index % step == 0 || index + 1 == count;
}

// ---------------------------------------------------------------- result databases

std::string insertSql(std::initializer_list<const char *> columns)
{
    std::string names;
    std::string marks;
    for (const char *column : columns) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += column;
        marks += "?";
    }
    return "insert into " + db::quoteTable(schema::kResultTable) + " (" + names + ") values (" + marks + ")";
}

const std::string &exportInsertSql()
{
    static const std::string sql = insertSql(
        {schema::kBookNumber, schema::kTitle, schema::kAuthor, schema::kPublished, schema::kClassNumber});
    return sql;
}

const std::string &exportReducedSql()
{
    static const std::string sql = insertSql({schema::kBookNumber, schema::kClassNumber});
    return sql;
}

const std::string &mergeInsertSql()
{
    static const std::string sql = insertSql({schema::kBookNumber, schema::kTitle, schema::kClassNumber});
    return sql;
}

const std::string &mergeReducedSql()
{
    static const std::string sql = insertSql({schema::kBookNumber});
    return sql;
}

// Copies the template to the output and opens it. The journal files of a
// database that stood at the output before belong to that file and would
// spoil the copy, so they go first.
void createResultDatabase(db::Connection &connection, const std::filesystem::path &output,
                          const std::filesystem::path &templateFile, const std::string &insert)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(templateFile, ec))
        throw ResultFileError("找不到结果模板 " + templateFile.string());
    std::filesystem::remove(output.string() + "-wal", ec);
    std::filesystem::remove(output.string() + "-shm", ec);
    if (!std::filesystem::copy_file(templateFile, output, std::filesystem::copy_options::overwrite_existing, ec))
        throw ResultFileError("无法把结果模板复制为 " + output.string() + "：" + ec.message());
    try {
        connection.open();
    } catch (const db::DbError &e) {
        throw ResultFileError("无法打开结果数据库 " + output.string() + "：" + e.what());
    }
    if (connection.isReadOnly()) {
        connection.close();
        throw ResultFileError("结果数据库 " + output.string() + " 不能写入：结果模板 " + templateFile.string() +
                              " 须是可写的数据库文件");
    }
    try {
        db::Prepared probe(connection, insert);
    } catch (const db::DbError &e) {
        connection.close();
        throw ResultFileError("结果数据库 " + output.string() + " 中没有可写入的挑书结果表：" + e.what());
    }
}

// Inserts a row; when that fails, records the failure in the exception log
// and tries the reduced row, whose own failure is ignored. A failure that
// cost the open transaction (a full disk, for one) ends the writing.
void insertWithFallback(db::Connection &connection, const db::Statement &row, const db::Statement &reduced,
                        const std::string &bookNumber, const Logs &logs, const std::filesystem::path &output)
{
    try {
        connection.execute(row);
        return;
    } catch (const db::DbError &e) {
        logs.writeException(bookNumber, e.what());
    }
    std::string lost;
    try {
        connection.execute(reduced);
    } catch (const db::DbError &e) {
        lost = e.what();
    }
    if (!connection.inTransaction())
        throw ResultFileError("无法写入结果数据库 " + output.string() + "：" +
                              (lost.empty() ? std::string("the transaction was rolled back") : lost));
}

// Commits durably and turns the file back to a plain rollback journal, so
// that the result is one self-contained file wherever it is copied.
void commitResultDatabase(db::Connection &connection, std::optional<db::Transaction> &transaction,
                          const std::filesystem::path &output)
{
    try {
        transaction->commit();
    } catch (const db::DbError &e) {
        throw ResultFileError("无法保存结果数据库 " + output.string() + "：" + e.what());
    }
    transaction.reset();
    try {
        connection.executeScript("PRAGMA journal_mode=DELETE");
    } catch (const db::DbError &) {
        // The rows are committed; the file simply stays in WAL mode.
    }
    connection.close();
}

} // namespace

// ---------------------------------------------------------------- line writers

LineResultWriter::LineResultWriter(const std::filesystem::path &output, std::string separator, std::string lineEnd)
    : file_(output, GbkFileWriter::Mode::Create), separator_(std::move(separator)), lineEnd_(std::move(lineEnd))
{
}

void LineResultWriter::write(const ExportedBook &book)
{
    file_.write(book.bookNumber);
    file_.write(separator_);
    file_.write(book.classNumber);
    file_.write(separator_);
    file_.write(book.author);
    file_.write(separator_);
    file_.write(book.published);
    file_.write(separator_);
    file_.write(book.title);
    file_.write(lineEnd_);
}

void LineResultWriter::finish() { file_.close(); }

TextResultWriter::TextResultWriter(const std::filesystem::path &output)
    : LineResultWriter(output, kTextSeparator, "\r\r\n")
{
}

TabResultWriter::TabResultWriter(const std::filesystem::path &output) : LineResultWriter(output, "\t", "\r\n") {}

// ---------------------------------------------------------------- database writer

struct DatabaseResultWriter::Impl {
    std::filesystem::path output;
    const Logs &logs;
    db::Connection connection;
    std::optional<db::Transaction> transaction;

    Impl(const std::filesystem::path &out, const Logs &l) : output(out), logs(l), connection(db::resultConnectionString(out)) {}
};

DatabaseResultWriter::DatabaseResultWriter(const std::filesystem::path &output,
                                           const std::filesystem::path &templateFile, const Logs &logs)
    : impl_(std::make_unique<Impl>(output, logs))
{
    createResultDatabase(impl_->connection, output, templateFile, exportInsertSql());
    try {
        impl_->transaction.emplace(impl_->connection);
    } catch (const db::DbError &e) {
        throw ResultFileError("无法写入结果数据库 " + output.string() + "：" + e.what());
    }
}

DatabaseResultWriter::~DatabaseResultWriter() = default;

void DatabaseResultWriter::write(const ExportedBook &book)
{
    if (!impl_->transaction)
        throw ResultFileError("结果数据库 " + impl_->output.string() + " 已关闭");
    insertWithFallback(impl_->connection,
                       db::Statement(exportInsertSql(),
                                     {book.bookNumber, book.title, book.author, book.published, book.classNumber}),
                       db::Statement(exportReducedSql(), {book.bookNumber, book.classNumber}), book.bookNumber,
                       impl_->logs, impl_->output);
}

void DatabaseResultWriter::finish()
{
    if (impl_->transaction)
        commitResultDatabase(impl_->connection, impl_->transaction, impl_->output);
}

std::unique_ptr<ResultWriter> createResultWriter(ResultKind kind, const std::filesystem::path &output,
                                                 const std::filesystem::path &templateFile, const Logs &logs)
{
    switch (kind) {
    case ResultKind::Text:
        return std::make_unique<TextResultWriter>(output);
    case ResultKind::Tab:
        return std::make_unique<TabResultWriter>(output);
    case ResultKind::Database:
        break;
    }
    return std::make_unique<DatabaseResultWriter>(output, templateFile, logs);
}

// ---------------------------------------------------------------- readers

void ReadTextResult(const std::filesystem::path &path, std::vector<SaveDate> &records)
{
    ParseTextResult(readWholeFile(path), records);
}

void ReadTabResult(const std::filesystem::path &path, std::vector<SaveDate> &records)
{
    ParseTabResult(readWholeFile(path), records);
}

void ParseTextResult(std::string_view gbkBytes, std::vector<SaveDate> &records)
{
    const std::string text = fromGbk(gbkBytes);
    forEachLine(text, [&](std::string_view line) {
        const auto bookNumber = takeField(line, kTextSeparator);
        if (!bookNumber)
            return;
        const auto classNumber = takeField(line, kTextSeparator);
        if (!classNumber)
            return;
        records.push_back({std::string(*bookNumber), std::string(line), std::string(*classNumber)});
    });
}

void ParseTabResult(std::string_view gbkBytes, std::vector<SaveDate> &records)
{
    const std::string text = fromGbk(gbkBytes);
    forEachLine(text, [&](std::string_view line) {
        SaveDate record;
        if (const auto bookNumber = takeField(line, "\t"))
            record.BookNumber = *bookNumber;
        if (const auto classNumber = takeField(line, "\t"))
            record.ClassNumber = *classNumber;
        record.Rest = line;
        records.push_back(std::move(record));
    });
}

void ReadDatabaseResult(const std::filesystem::path &path, const std::string &password,
                        std::vector<SaveDate> &records)
{
    try {
        db::Connection connection(db::catalogueConnectionString(path, password));
        db::Query query(connection);
        query.setSql("select * from " + db::quoteTable(schema::kResultTable));
        query.open();
        records.reserve(records.size() + static_cast<std::size_t>(query.recordCount()));
        for (; !query.eof(); query.next())
            records.push_back({query.text(schema::kBookNumber), query.text(schema::kTitle),
                               query.text(schema::kClassNumber)});
    } catch (const db::DbError &e) {
        throw ResultFileError("无法读取结果数据库 " + path.string() + "：" + e.what());
    }
}

// ---------------------------------------------------------------- merge writers

namespace {

void writeRecordLines(const std::filesystem::path &path, const std::vector<SaveDate> &records,
                      std::string_view separator, std::string_view lineEnd, const RecordProgress &progress)
{
    GbkFileWriter file(path, GbkFileWriter::Mode::Append);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (progress && progressDue(i, records.size(), 10))
            progress(i, records.size());
        const SaveDate &r = records[i];
        file.write(r.BookNumber);
        file.write(separator);
        file.write(r.ClassNumber);
        file.write(separator);
        file.write(r.Rest);
        file.write(lineEnd);
    }
    file.close();
}

} // namespace

void WriteTextResult(const std::filesystem::path &path, const std::vector<SaveDate> &records,
                     const RecordProgress &progress)
{
    writeRecordLines(path, records, kTextSeparator, "\r\r\n", progress);
}

void WriteTabResult(const std::filesystem::path &path, const std::vector<SaveDate> &records,
                    const RecordProgress &progress)
{
    writeRecordLines(path, records, "\t", "\r\n", progress);
}

void WriteDatabaseResult(const std::filesystem::path &path, const std::filesystem::path &templateFile,
                         const std::string &password, const std::vector<SaveDate> &records, const Logs &logs,
                         const RecordProgress &progress)
{
    db::Connection connection(db::catalogueConnectionString(path, password));
    createResultDatabase(connection, path, templateFile, mergeInsertSql());
    std::optional<db::Transaction> transaction;
    try {
        transaction.emplace(connection);
    } catch (const db::DbError &e) {
        throw ResultFileError("无法写入结果数据库 " + path.string() + "：" + e.what());
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (progress && progressDue(i, records.size(), 50))
            progress(i, records.size());
        const SaveDate &r = records[i];
        insertWithFallback(connection, db::Statement(mergeInsertSql(), {r.BookNumber, r.Rest, r.ClassNumber}),
                           db::Statement(mergeReducedSql(), {r.BookNumber}), r.BookNumber, logs, path);
    }
    commitResultDatabase(connection, transaction, path);
}

} // namespace tavrin::results
