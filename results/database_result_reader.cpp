#include "results/database_result_reader.h"

#include "catalogue/database.h"
#include "catalogue/schema.h"

namespace tavrin::results {
namespace {

// Opens a database the user chose, on the calling thread. This is the one
// place where such a file is opened: a real Access file is read here through
// the database layer, which reads it into memory read-only.
//
// A SQLite result is opened with a rollback journal, so that reading it
// leaves it the single self-contained file it was (the layer's WAL mode
// would rewrite its header and put journals beside it). A database this
// process has open already is one of the program's own, kept in WAL mode,
// and is opened in that mode.
void openChosenDatabase(db::Connection &connection, const std::filesystem::path &file)
{
    if (!db::isOpenDatabase(file))
        connection.setJournal(db::Connection::Journal::Rollback);
    connection.open();
}

} // namespace

void DatabaseResultReader::readInto(std::vector<SaveDate> &records)
{
    try {
        db::Connection connection(db::catalogueConnectionString(file_, password_));
        openChosenDatabase(connection, file_);
        db::Query query(connection);
        query.setSql("select * from " + db::quoteTable(schema::kResultTable));
        query.open();
        records.reserve(records.size() + static_cast<std::size_t>(query.recordCount()));
        for (; !query.eof(); query.next())
            records.push_back({query.text(schema::kBookNumber), query.text(schema::kTitle),
                               query.text(schema::kClassNumber), nullptr});
    } catch (const db::DbError &e) {
        throw ResultFileError("无法读取结果数据库 " + file_.string() + "：" + e.what());
    }
}

} // namespace tavrin::results
