#include "results/database_result_writer.h"
#include "core/open_databases.h"
#include "catalogue/table_names.h"

#include "access/access_result_writer.h"

#include "access/access_reader.h"
#include "db/database.h"
#include "catalogue/schema.h"
#include "core/replacement_file.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <system_error>

namespace tavrin::results {
namespace {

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
    return "insert into " + quoteTable(schema::kResultTable) + " (" + names + ") values (" + marks + ")";
}

// The rows of a catalogue book and their reduced form.
const std::string &bookInsertSql()
{
    static const std::string sql = insertSql(
        {schema::kBookNumber, schema::kTitle, schema::kAuthor, schema::kPublished, schema::kClassNumber});
    return sql;
}

const std::string &bookReducedSql()
{
    static const std::string sql = insertSql({schema::kBookNumber, schema::kClassNumber});
    return sql;
}

// The rows of a record read from a result file and their reduced form.
const std::string &recordInsertSql()
{
    static const std::string sql = insertSql({schema::kBookNumber, schema::kTitle, schema::kClassNumber});
    return sql;
}

const std::string &recordReducedSql()
{
    static const std::string sql = insertSql({schema::kBookNumber});
    return sql;
}

// Copies a whole file to the start of an empty open file; 0, or the
// system's error number.
int copyInto(const std::filesystem::path &source, int destination)
{
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return errno;
    char chunk[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t written = ::write(destination, chunk + done, static_cast<std::size_t>(n - done));
            if (written >= 0)
                done += written;
            else if (errno != EINTR)
                error = errno;
        }
        if (error != 0)
            break;
    }
    return error;
}

enum class TemplateKind { Sqlite, Access, Other };

// The template's kind from its first bytes. The template is never a file a
// connection of this process has open (the caller makes sure), so reading
// it here disturbs no engine lock.
TemplateKind templateKind(const std::filesystem::path &templateFile)
{
    static constexpr char kSqliteHeader[] = "SQLite format 3";
    char header[sizeof kSqliteHeader] = {};
    {
        std::ifstream in(templateFile, std::ios::binary);
        in.read(header, sizeof header);
        if (in.gcount() == sizeof header && std::equal(header, header + sizeof header, kSqliteHeader))
            return TemplateKind::Sqlite;
    }
    return access::detectFormat(templateFile) != access::Format::NotAccess ? TemplateKind::Access
                                                                           : TemplateKind::Other;
}

} // namespace

struct SqliteResultWriter::Impl {
    // Destroyed in reverse order: the transaction rolls back, the connection
    // closes, then the temporary file goes.
    ReplacementFile file;
    db::Connection connection;
    std::optional<db::Transaction> transaction;
    Logs logs;

    Impl(const std::filesystem::path &target, const DatabaseResultSettings &settings)
        : file(target),
          connection(db::withRollbackJournal(db::sqliteFile(file.temporaryPath(), settings.password.value_or("")))),
          logs(settings.logs)
    {
    }

    const std::filesystem::path &target() const { return file.target(); }

    // Inserts a row; when that fails, records the failure in the exception
    // log and tries the reduced row, whose own failure is ignored. A failure
    // that cost the open transaction (a full disk, for one) ends the writing.
    void insert(const db::Statement &row, const db::Statement &reduced, const std::string &bookNumber)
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
            throw FileError("无法写入结果数据库 " + target().string() + "：" +
                                  (lost.empty() ? std::string("the transaction was rolled back") : lost));
    }
};

SqliteResultWriter::SqliteResultWriter(const std::filesystem::path &target, const DatabaseResultSettings &settings)
    : impl_(std::make_unique<Impl>(target, settings))
{
    // Copied into the temporary file through its own descriptor, so that the
    // file keeps its lock and the permissions it was made with (a template
    // installed read-only still gives a result its owner can write).
    if (const int error = copyInto(settings.templateFile, impl_->file.descriptor()))
        throw FileError("无法把结果模板复制为 " + target.string() + "：" + std::strerror(error));

    db::Connection &connection = impl_->connection;
    try {
        connection.open();
    } catch (const db::DbError &e) {
        throw FileError("无法打开结果数据库 " + target.string() + "：" + e.what());
    }
    if (connection.isReadOnly())
        throw FileError("结果数据库 " + target.string() + " 不能写入：结果模板 " +
                              settings.templateFile.string() + " 须是可写的数据库文件");
    try {
        db::Prepared probe(connection, recordInsertSql());
    } catch (const db::DbError &e) {
        throw FileError("结果数据库 " + target.string() + " 中没有可写入的挑书结果表：" + e.what());
    }
    try {
        impl_->transaction.emplace(connection);
    } catch (const db::DbError &e) {
        throw FileError("无法写入结果数据库 " + target.string() + "：" + e.what());
    }
}

SqliteResultWriter::~SqliteResultWriter() = default;

void SqliteResultWriter::write(const SaveDate &r)
{
    if (!impl_->transaction)
        throw FileError("结果数据库 " + impl_->target().string() + " 已完成");
    if (r.byline)
        impl_->insert(db::Statement(bookInsertSql(),
                                    {r.BookNumber, r.Rest, r.byline->author, r.byline->published, r.ClassNumber}),
                      db::Statement(bookReducedSql(), {r.BookNumber, r.ClassNumber}), r.BookNumber);
    else
        impl_->insert(db::Statement(recordInsertSql(), {r.BookNumber, r.Rest, r.ClassNumber}),
                      db::Statement(recordReducedSql(), {r.BookNumber}), r.BookNumber);
}

void SqliteResultWriter::commit()
{
    if (!impl_->transaction)
        throw FileError("结果数据库 " + impl_->target().string() + " 已完成");
    try {
        impl_->transaction->commit();
        impl_->transaction.reset();
        impl_->connection.close();
    } catch (const db::DbError &e) {
        throw FileError("无法保存结果数据库 " + impl_->target().string() + "：" + e.what());
    }
    impl_->file.commit();
}

// ---------------------------------------------------------------- Access results

namespace {

// The columns of 挑书结果 in the order the Access writer takes the values.
const std::vector<std::string> &accessColumns()
{
    static const std::vector<std::string> columns{schema::kBookNumber, schema::kTitle, schema::kAuthor,
                                                  schema::kPublished, schema::kClassNumber};
    return columns;
}

// A real Access result: the rows go into a copy of an Access template
// through the writer of Access files, with the same fallback for a row that
// cannot be written as the SQLite result has.
class AccessDatabaseResultWriter : public ResultWriter {
public:
    AccessDatabaseResultWriter(const std::filesystem::path &target, const DatabaseResultSettings &settings)
        : writer_(settings.templateFile, target, schema::kResultTable, accessColumns()), logs_(settings.logs)
    {
    }

    void write(const SaveDate &r) override
    {
        using Values = std::vector<std::optional<std::string>>;
        const Values full = r.byline ? Values{r.BookNumber, r.Rest, r.byline->author, r.byline->published, r.ClassNumber}
                                     : Values{r.BookNumber, r.Rest, std::nullopt, std::nullopt, r.ClassNumber};
        try {
            writer_.appendRow(full);
            return;
        } catch (const access::AccessRowError &e) {
            logs_.writeException(r.BookNumber, e.what());
        }
        // The reduced row: KX号 and 分类号 for a catalogue book, KX号 alone
        // for a merged record; its own failure is ignored.
        const Values reduced = r.byline ? Values{r.BookNumber, std::nullopt, std::nullopt, std::nullopt, r.ClassNumber}
                                        : Values{r.BookNumber, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        try {
            writer_.appendRow(reduced);
        } catch (const access::AccessRowError &) {
        }
    }

    void commit() override { writer_.commit(); }

private:
    access::AccessResultWriter writer_;
    Logs logs_;
};

} // namespace

std::unique_ptr<ResultWriter> openDatabaseResultWriter(const std::filesystem::path &target,
                                                       const DatabaseResultSettings &settings)
{
    const std::filesystem::path &templateFile = settings.templateFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(templateFile, ec))
        throw FileError("找不到结果模板 " + templateFile.string());
    if (isOpenDatabase(templateFile))
        throw FileError("结果模板 " + templateFile.string() + " 正由本程序打开，现在不能复制");
    switch (templateKind(templateFile)) {
    case TemplateKind::Sqlite:
        return std::make_unique<SqliteResultWriter>(target, settings);
    case TemplateKind::Access:
        return std::make_unique<AccessDatabaseResultWriter>(target, settings);
    case TemplateKind::Other:
        break;
    }
    throw FileError("结果模板 " + templateFile.string() + " 不是数据库文件");
}

} // namespace tavrin::results
