#include "textindex/key_list.h"

#include "db/sqlite_internal.h"

#include <algorithm>
#include <cstdint>

namespace tavrin::textindex {
namespace {

// A growing list of keys in an aggregate's state, zeroed by the engine
// before the first row.
struct KeyList {
    std::int64_t *keys;
    std::size_t size;
    std::size_t capacity;
    bool unsorted;
};

bool append(sqlite3_context *context, KeyList &list, std::int64_t key)
{
    if (list.size == list.capacity) {
        const std::size_t capacity = list.capacity ? 2 * list.capacity : 1024;
        void *grown = sqlite3_realloc64(list.keys, capacity * sizeof(std::int64_t));
        if (!grown) {
            sqlite3_result_error_nomem(context);
            return false;
        }
        list.keys = static_cast<std::int64_t *>(grown);
        list.capacity = capacity;
    }
    if (list.size > 0 && key < list.keys[list.size - 1])
        list.unsorted = true;
    list.keys[list.size++] = key;
    return true;
}

void sort(KeyList &list)
{
    if (list.unsorted)
        std::sort(list.keys, list.keys + list.size);
    list.unsorted = false;
}

// Hands the keys over as the result, sorted; the blob takes the buffer.
void give(sqlite3_context *context, KeyList &list)
{
    if (list.size == 0) {
        sqlite3_free(list.keys);
        list.keys = nullptr;
        sqlite3_result_blob(context, "", 0, SQLITE_STATIC);
        return;
    }
    sort(list);
    sqlite3_result_blob64(context, list.keys, list.size * sizeof(std::int64_t), sqlite3_free);
    list.keys = nullptr;
}

template <class State>
State *stateOf(sqlite3_context *context)
{
    auto *state = static_cast<State *>(sqlite3_aggregate_context(context, sizeof(State)));
    if (!state)
        sqlite3_result_error_nomem(context);
    return state;
}

void step(sqlite3_context *context, int, sqlite3_value **args)
{
    if (auto *list = stateOf<KeyList>(context))
        append(context, *list, sqlite3_value_int64(args[0]) - sqlite3_value_int64(args[1]));
}

void finish(sqlite3_context *context)
{
    if (auto *list = static_cast<KeyList *>(sqlite3_aggregate_context(context, 0)))
        give(context, *list);
    else
        sqlite3_result_blob(context, "", 0, SQLITE_STATIC);
}

// The state of text_index_keys_except: the keys to give and those to leave out.
struct ExceptLists {
    KeyList kept;
    KeyList excluded;
};

void stepExcept(sqlite3_context *context, int, sqlite3_value **args)
{
    if (auto *lists = stateOf<ExceptLists>(context))
        append(context, sqlite3_value_int64(args[1]) ? lists->excluded : lists->kept, sqlite3_value_int64(args[0]));
}

void finishExcept(sqlite3_context *context)
{
    auto *lists = static_cast<ExceptLists *>(sqlite3_aggregate_context(context, 0));
    if (!lists) {
        sqlite3_result_blob(context, "", 0, SQLITE_STATIC);
        return;
    }
    KeyList &kept = lists->kept;
    KeyList &excluded = lists->excluded;
    sort(kept);
    sort(excluded);
    // Both sorted: one merge keeps what the other does not hold.
    std::size_t out = 0;
    std::size_t e = 0;
    for (std::size_t k = 0; k < kept.size; ++k) {
        while (e < excluded.size && excluded.keys[e] < kept.keys[k])
            ++e;
        if (e == excluded.size || excluded.keys[e] != kept.keys[k])
            kept.keys[out++] = kept.keys[k];
    }
    kept.size = out;
    sqlite3_free(excluded.keys);
    excluded.keys = nullptr;
    give(context, kept);
}

} // namespace

void registerKeyListFunctions(sqlite3 *db)
{
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    if (sqlite3_create_function_v2(db, kKeyListFunction, 2, flags, nullptr, nullptr, step, finish, nullptr) !=
            SQLITE_OK ||
        sqlite3_create_function_v2(db, kKeyListExceptFunction, 2, flags, nullptr, nullptr, stepExcept,
                                   finishExcept, nullptr) != SQLITE_OK)
        db::throwError(db);
}

} // namespace tavrin::textindex
