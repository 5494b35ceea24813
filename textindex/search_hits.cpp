#include "textindex/search_hits.h"

#include "textindex/key_list.h"
#include "textindex/pair_tokenizer.h"
#include "db/sqlite_internal.h"
#include "textindex/text_index.h"
#include "textindex/text_index_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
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

// Prepares a statement, binds the text (when given) and steps it once;
// returns the step's result code (SQLITE_ROW, SQLITE_DONE or an error).
int read(sqlite3 *db, const std::string &sql, const std::string *bound, sqlite3_stmt **out)
{
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), out, nullptr) != SQLITE_OK)
        return sqlite3_errcode(db);
    if (bound)
        sqlite3_bind_text(*out, 1, bound->data(), static_cast<int>(bound->size()), SQLITE_STATIC);
    return sqlite3_step(*out);
}

// The auxiliary function text_index_rowids(<index table>): called for the
// first row a query finds, it walks every row of the query's phrase inside
// the full-text module, without a step of the engine per row (a third less
// than an aggregate over the rows), and gives their row ids, ascending.
int collect(const Fts5ExtensionApi *api, Fts5Context *fts, void *keys)
{
    try {
        static_cast<std::vector<std::int64_t> *>(keys)->push_back(api->xRowid(fts));
        return SQLITE_OK;
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    }
}

void allRowids(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int, sqlite3_value **)
{
    std::vector<std::int64_t> keys;
    if (const int rc = api->xQueryPhrase(fts, 0, &keys, collect); rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    sqlite3_result_blob64(context, keys.data(), keys.size() * sizeof(std::int64_t), SQLITE_TRANSIENT);
}

constexpr const char *kRowidsFunction = "text_index_rowids";

// The index's answer from first to last (all of it without bounds), less
// offset, as a packed blob in the first column of the returned statement's
// row; an empty answer when the statement has no row; null after the engine
// failed.
struct AnswerRow {
    db::detail::StatementPtr stmt;
    bool failed = false;
};

AnswerRow answerOf(sqlite3 *db, const std::string &index, const std::string &expression, std::int64_t offset,
                   const std::int64_t *first = nullptr, const std::int64_t *last = nullptr)
{
    std::string sql;
    if (first)
        sql = std::string("select ") + kKeyListFunction + "(rowid, " + std::to_string(offset) + ") from " +
              kIndexSchema + "." + index + " where " + index + " match ? and rowid between " +
              std::to_string(*first) + " and " + std::to_string(*last);
    else
        sql = std::string("select ") + kRowidsFunction + "(" + index + ") from " + kIndexSchema + "." + index +
              " where " + index + " match ? limit 1";
    sqlite3_stmt *raw = nullptr;
    const int rc = read(db, sql, &expression, &raw);
    AnswerRow row{db::detail::StatementPtr(raw), rc != SQLITE_ROW && rc != SQLITE_DONE};
    if (rc != SQLITE_ROW)
        row.stmt.reset();
    return row;
}

// Reads the index's whole answer into the memory; false (with the engine's
// message in the context) when the engine fails.
bool refresh(sqlite3_context *context, sqlite3 *db, Answer &answer, const std::string &index,
             const std::string &expression, std::int64_t changes, std::int64_t dataVersion)
{
    answer.changes = -1;
    const AnswerRow row = answerOf(db, index, expression, 0);
    if (row.failed) {
        sqlite3_result_error(context, sqlite3_errmsg(db), -1);
        return false;
    }
    answer.keys.clear();
    if (row.stmt) {
        const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(row.stmt.get(), 0));
        answer.keys.resize(bytes / sizeof(std::int64_t));
        if (!answer.keys.empty())
            std::memcpy(answer.keys.data(), sqlite3_column_blob(row.stmt.get(), 0),
                        answer.keys.size() * sizeof(std::int64_t));
    }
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

    // Inside a transaction that has written the index the connection's own
    // changes may still be rolled back, which no count tells: the
    // collection's answer is read alone. A transaction that only reads (a
    // search's own) sees the index as committed, and may keep its answer.
    if (sqlite3_txn_state(db, kIndexSchema) == SQLITE_TXN_WRITE) {
        const AnswerRow row = answerOf(db, index, expression, first, &first, &last);
        if (row.failed)
            sqlite3_result_error(context, sqlite3_errmsg(db), -1);
        else if (row.stmt)
            sqlite3_result_value(context, sqlite3_column_value(row.stmt.get(), 0));
        else
            sqlite3_result_blob(context, "", 0, SQLITE_STATIC);
        return;
    }

    sqlite3_stmt *raw = nullptr;
    const int rc = read(db, std::string("PRAGMA ") + kIndexSchema + ".data_version", nullptr, &raw);
    db::detail::StatementPtr version(raw);
    if (rc != SQLITE_ROW) {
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
    fts5_api *api = fts5Of(db);
    if (api->xCreateFunction(api, kRowidsFunction, nullptr, allRowids, nullptr) != SQLITE_OK)
        db::throwError(db);
    // Not deterministic: the answer depends on the index, not only on the
    // arguments.
    auto *answer = new Answer;
    if (sqlite3_create_function_v2(db, kHitsFunction, 4, SQLITE_UTF8 | SQLITE_INNOCUOUS, answer, hits, nullptr,
                                   nullptr, forget) != SQLITE_OK)
        db::throwError(db); // the engine has called forget already
}

} // namespace tavrin::textindex
