#include "textindex/pair_tokenizer.h"

#include "textindex/like_characters.h"
#include "db/sqlite_internal.h"

namespace tavrin::textindex {
namespace {

using TokenCallback = int (*)(void *, int, const char *, int, int, int);

// The tokenizer keeps no state: one object serves every table.
int theTokenizerObject;
Fts5Tokenizer *theTokenizer() { return reinterpret_cast<Fts5Tokenizer *>(&theTokenizerObject); }

int create(void *, const char **, int, Fts5Tokenizer **out)
{
    *out = theTokenizer();
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer *) {}

int emit(TokenCallback token, void *context, int flags, const char *bytes, std::size_t size,
         const LikeCharacter &from, const LikeCharacter &to)
{
    return token(context, flags, bytes, static_cast<int>(size), static_cast<int>(from.begin),
                 static_cast<int>(to.end));
}

int tokenizeDocument(void *context, std::string_view text, TokenCallback token)
{
    LikeReader reader(text);
    LikeCharacter current;
    if (!reader.next(current))
        return SQLITE_OK;
    char buffer[2 * kMaxCharacterBytes];
    LikeCharacter following;
    for (;;) {
        const std::size_t first = encodeCharacter(current.code, buffer);
        int rc = emit(token, context, 0, buffer, first, current, current);
        if (rc != SQLITE_OK)
            return rc;
        const bool more = reader.next(following);
        if (!more)
            return SQLITE_OK;
        const std::size_t second = encodeCharacter(following.code, buffer + first);
        rc = emit(token, context, FTS5_TOKEN_COLOCATED, buffer, first + second, current, following);
        if (rc != SQLITE_OK)
            return rc;
        current = following;
    }
}

int tokenizeQuery(void *context, std::string_view text, TokenCallback token)
{
    LikeReader reader(text);
    LikeCharacter current;
    if (!reader.next(current))
        return SQLITE_OK;
    char buffer[2 * kMaxCharacterBytes];
    LikeCharacter following;
    if (!reader.next(following))
        return emit(token, context, 0, buffer, encodeCharacter(current.code, buffer), current, current);
    do {
        std::size_t size = encodeCharacter(current.code, buffer);
        size += encodeCharacter(following.code, buffer + size);
        if (const int rc = emit(token, context, 0, buffer, size, current, following); rc != SQLITE_OK)
            return rc;
        current = following;
    } while (reader.next(following));
    return SQLITE_OK;
}

int tokenize(Fts5Tokenizer *, void *context, int flags, const char *text, int size, TokenCallback token)
{
    const std::string_view view(text ? text : "", text ? static_cast<std::size_t>(size) : 0);
    // Queries (FTS5_TOKENIZE_QUERY, with or without PREFIX) ask for pairs;
    // documents, deletions and auxiliary functions for what was stored.
    if (flags & FTS5_TOKENIZE_QUERY)
        return tokenizeQuery(context, view, token);
    return tokenizeDocument(context, view, token);
}

} // namespace

fts5_api *fts5Of(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        db::throwError(db, "the engine has no full-text module");
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (!api || api->iVersion < 2)
        throw db::DbError("the engine's full-text module is too old");
    return api;
}

void registerPairTokenizer(sqlite3 *db)
{
    fts5_api *api = fts5Of(db);
    void *userData = nullptr;
    fts5_tokenizer found{};
    if (api->xFindTokenizer(api, kTokenizerName, &userData, &found) == SQLITE_OK)
        return;
    fts5_tokenizer tokenizer{create, destroy, tokenize};
    if (api->xCreateTokenizer(api, kTokenizerName, nullptr, &tokenizer, nullptr) != SQLITE_OK)
        db::throwError(db, "the index tokenizer cannot be registered");
}

} // namespace tavrin::textindex
