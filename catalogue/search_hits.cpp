#include "catalogue/search_hits.h"

#include "catalogue/key_list.h"
#include "catalogue/sqlite_internal.h"
#include "catalogue/text_index.h"
#include "catalogue/text_index_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavrin::textindex {
namespace {

// The last answer of a connection and the state of the index it was read from.
struct Answer {
    std::string index;
    std::string expression;
    std::int64_t changes = -1;
    std::int64_t dataVersion = -1;
    std::vector<std::int64_t> keys; // every collection's, sorted
};

std::string textOf(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string();
}

bool read(sqlite3 *db, const std::string &sql, const std::string *bound, sqlite3_stmt **out)
{
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), out, nullptr) != SQLITE_OK)
        return false;
    if (bound)
        sqlite3_bind_text(*out, 1, bound->data(), static_cast<int>(bound->size()), SQLITE_STATIC);
    return sqlite3_step(*out) == SQLITE_ROW;
}

// The index's answer from first to last (all of it without bounds), less
// offset, as a packed blob; null after the engine failed.
db::detail::StatementPtr answerOf(sqlite3 *db, const std::string &index, const std::string &expression,
                                  std::int64_t offset, const std::int64_t *first = nullptr,
                                  const std::int64_t *last = nullptr)
{
    std::string sql = std::string("select ") + kKeyListFunction + "(rowid, " + std::to_string(offset) + ") from " +
                      kIndexSchema + "." + index + " where " + index + " match ?";
    if (first)
        sql += " and rowid between " + std::to_string(*first) + " and " + std::to_string(*last);
    sqlite3_stmt *raw = nullptr;
    const bool row = read(db, sql, &expression, &raw);
    db::detail::StatementPtr stmt(raw);
    if (!row)
        stmt.reset();
    return stmt;
}

// Reads the index's whole answer into the memory; false (with the engine's
// message in the context) when the engine fails.
bool refresh(sqlite3_context *context, sqlite3 *db, Answer &answer, const std::string &index,
             const std::string &expression, std::int64_t changes, std::int64_t dataVersion)
{
    answer.changes = -1;
    const auto stmt = answerOf(db, index, expression, 0);
    if (!stmt) {
        sqlite3_result_error(context, sqlite3_errmsg(db), -1);
        return false;
    }
    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0));
    answer.keys.resize(bytes / sizeof(std::int64_t));
    if (!answer.keys.empty())
        std::memcpy(answer.keys.data(), sqlite3_column_blob(stmt.get(), 0), answer.keys.size() * sizeof(std::int64_t));
    answer.index = index;
    answer.expression = expression;
    answer.changes = changes;
    answer.dataVersion = dataVersion;
    return true;
}

void hits(sqlite3_context *context, int, sqlite3_value **args)
{
    auto &answer = *static_cast<Answer *>(sqlite3_user_data(context));
    sqlite3 *db = sqlite3_context_db_handle(context);
    const std::string index = textOf(args[0]);
    if (index != file::kTitlesTable && index != file::kAuthorsTable) {
        sqlite3_result_error(context, "not a table of the text index", -1);
        return;
    }
    const std::string expression = textOf(args[1]);
    const std::int64_t first = sqlite3_value_int64(args[2]);
    const std::int64_t last = sqlite3_value_int64(args[3]);

    // Inside a transaction the connection's own changes may still be rolled
    // back, which no count tells: the collection's answer is read alone.
    if (!sqlite3_get_autocommit(db)) {
        const auto stmt = answerOf(db, index, expression, first, &first, &last);
        if (stmt)
            sqlite3_result_value(context, sqlite3_column_value(stmt.get(), 0));
        else
            sqlite3_result_error(context, sqlite3_errmsg(db), -1);
        return;
    }

    sqlite3_stmt *raw = nullptr;
    const bool row = read(db, std::string("PRAGMA ") + kIndexSchema + ".data_version", nullptr, &raw);
    db::detail::StatementPtr version(raw);
    if (!row) {
        sqlite3_result_error(context, sqlite3_errmsg(db), -1);
        return;
    }
    const std::int64_t dataVersion = sqlite3_column_int64(raw, 0);
    version.reset();
    const std::int64_t changes = sqlite3_total_changes64(db);
    if ((answer.index != index || answer.expression != expression || answer.changes != changes ||
         answer.dataVersion != dataVersion) &&
        !refresh(context, db, answer, index, expression, changes, dataVersion))
        return;

    const auto begin = std::lower_bound(answer.keys.begin(), answer.keys.end(), first);
    const auto end = std::upper_bound(begin, answer.keys.end(), last);
    const auto count = static_cast<std::size_t>(end - begin);
    if (count == 0) {
        sqlite3_result_blob(context, "", 0, SQLITE_STATIC);
        return;
    }
    auto *out = static_cast<std::int64_t *>(sqlite3_malloc64(count * sizeof(std::int64_t)));
    if (!out) {
        sqlite3_result_error_nomem(context);
        return;
    }
    std::transform(begin, end, out, [first](std::int64_t key) { return key - first; });
    sqlite3_result_blob64(context, out, count * sizeof(std::int64_t), sqlite3_free);
}

void forget(void *answer) { delete static_cast<Answer *>(answer); }

} // namespace

void registerHitsFunction(sqlite3 *db)
{
    // Not deterministic: the answer depends on the index, not only on the
    // arguments.
    auto *answer = new Answer;
    if (sqlite3_create_function_v2(db, kHitsFunction, 4, SQLITE_UTF8 | SQLITE_INNOCUOUS, answer, hits, nullptr,
                                   nullptr, forget) != SQLITE_OK)
        db::throwError(db); // the engine has called forget already
}

} // namespace tavrin::textindex
