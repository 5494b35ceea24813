#include "catalogue/key_list.h"

#include "catalogue/sqlite_internal.h"

#include <algorithm>
#include <cstdint>

namespace tavrin::textindex {
namespace {

// The aggregate's state, zeroed by the engine before the first row.
struct KeyList {
    std::int64_t *keys;
    std::size_t size;
    std::size_t capacity;
    bool unsorted;
};

void step(sqlite3_context *context, int, sqlite3_value **args)
{
    auto *list = static_cast<KeyList *>(sqlite3_aggregate_context(context, sizeof(KeyList)));
    if (!list) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (list->size == list->capacity) {
        const std::size_t capacity = list->capacity ? 2 * list->capacity : 1024;
        void *grown = sqlite3_realloc64(list->keys, capacity * sizeof(std::int64_t));
        if (!grown) {
            sqlite3_result_error_nomem(context);
            return;
        }
        list->keys = static_cast<std::int64_t *>(grown);
        list->capacity = capacity;
    }
    const std::int64_t key = sqlite3_value_int64(args[0]) - sqlite3_value_int64(args[1]);
    if (list->size > 0 && key < list->keys[list->size - 1])
        list->unsorted = true;
    list->keys[list->size++] = key;
}

void finish(sqlite3_context *context)
{
    auto *list = static_cast<KeyList *>(sqlite3_aggregate_context(context, 0));
    if (!list || list->size == 0) {
        if (list)
            sqlite3_free(list->keys);
        sqlite3_result_blob(context, "", 0, SQLITE_STATIC);
        return;
    }
    if (list->unsorted)
        std::sort(list->keys, list->keys + list->size);
    // The blob takes the buffer over; the engine frees it.
    sqlite3_result_blob64(context, list->keys, list->size * sizeof(std::int64_t), sqlite3_free);
    list->keys = nullptr;
}

} // namespace

void registerKeyListFunction(sqlite3 *db)
{
    if (sqlite3_create_function_v2(db, kKeyListFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, nullptr, step, finish, nullptr) != SQLITE_OK)
        db::throwError(db);
}

} // namespace tavrin::textindex
