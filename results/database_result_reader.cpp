#include "results/database_result_reader.h"

#include "core/ascii.h"
#include "core/open_databases.h"
#include "catalogue/table_names.h"

#include "access/access_isolated.h"
#include "db/database.h"
#include "catalogue/schema.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace tavrin::results {
namespace {

// Opens a database the user chose, on the calling thread. A real Access
// file is not opened here: it is streamed from the child process that reads
// it (below).
//
// A SQLite result is opened with a rollback journal, so that reading it
// leaves it the single self-contained file it was (the layer's WAL mode
// would rewrite its header and put journals beside it). A database this
// process has open already is one of the program's own, kept in WAL mode,
// and is opened in that mode.
db::ConnectionSettings chosenDatabase(const std::filesystem::path &file, const std::string &password)
{
    const db::ConnectionSettings settings = db::sqliteFile(file, password);
    return isOpenDatabase(file) ? settings : db::withRollbackJournal(settings);
}

// The database layer's answer for a column that a result does not have.
constexpr const char *kNoSuchColumn =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";

// Where KX号, 书名 and 分类号 stand among the columns of 挑书结果, found as
// the database layer finds a column by name: the first column of that exact
// name, else one whose name differs only in the case of Latin letters
// (the first of them in the byte order of the names).
class ResultColumns {
public:
    explicit ResultColumns(const std::vector<std::string> &names)
    {
        std::map<std::string, std::size_t, std::less<>> index;
        for (std::size_t i = 0; i < names.size(); ++i)
            index.emplace(names[i], i);
        const std::array<const char *, 3> wanted{schema::kBookNumber, schema::kTitle, schema::kClassNumber};
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            auto it = index.find(std::string_view(wanted[k]));
            if (it == index.end()) {
                it = std::find_if(index.begin(), index.end(), [&](const auto &entry) {
                    return equalsIgnoringAsciiCase(entry.first, wanted[k]);
                });
            }
            if (it != index.end())
                at_[k] = it->second;
        }
    }

    // The columns of the three fields; nullopt when one is missing, which
    // only a row makes an error, as a row is where a column is read.
    std::optional<std::array<std::size_t, 3>> fields() const
    {
        if (!at_[0] || !at_[1] || !at_[2])
            return std::nullopt;
        return std::array<std::size_t, 3>{*at_[0], *at_[1], *at_[2]};
    }

private:
    std::array<std::optional<std::size_t>, 3> at_;
};

} // namespace

void DatabaseResultReader::read(const RecordSink &sink)
{
    const std::string failure = "无法读取结果数据库 " + file_.string() + "：";
    // A file this process has open is a SQLite database, and is never looked
    // at by other means; any other file is a real Access file when its
    // header says so.
    if (!isOpenDatabase(file_) && access::detectFormat(file_) != access::Format::NotAccess) {
        try {
            std::optional<ResultColumns> columns;
            access::readTableIsolated(
                file_, schema::kResultTable,
                [&](const std::vector<access::Column> &found) {
                    std::vector<std::string> names;
                    for (const access::Column &c : found)
                        names.push_back(c.name);
                    columns.emplace(names);
                },
                [&](std::vector<std::optional<std::string>> &&row) {
                    const auto at = columns ? columns->fields() : std::nullopt;
                    if (!at)
                        throw FileError(failure + kNoSuchColumn);
                    const auto value = [&](std::size_t i) {
                        return i < row.size() && row[i] ? std::string_view(*row[i]) : std::string_view();
                    };
                    sink({value((*at)[0]), value((*at)[1]), value((*at)[2])});
                });
        } catch (const access::AccessError &e) {
            throw FileError(failure + e.what());
        }
        return;
    }

    try {
        db::Connection connection(chosenDatabase(file_, password_));
        connection.open();
        db::Prepared rows(connection, "select * from " + quoteTable(schema::kResultTable));
        std::vector<std::string> names;
        for (int i = 0; i < rows.columnCount(); ++i)
            names.push_back(rows.columnName(i));
        const auto at = ResultColumns(names).fields();
        while (rows.step()) {
            if (!at)
                throw db::DbError(kNoSuchColumn);
            sink({rows.text(static_cast<int>((*at)[0])), rows.text(static_cast<int>((*at)[1])),
                  rows.text(static_cast<int>((*at)[2]))});
        }
    } catch (const db::DbError &e) {
        throw FileError(failure + e.what());
    }
}

} // namespace tavrin::results
