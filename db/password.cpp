#include "db/password.h"

#include "db/connection.h"
#include "db/server_internal.h"
#include "db/sqlite_internal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>
#include <optional>
#include <mutex>
#include <tuple>
#include <vector>

namespace tavrin::db {
namespace {

constexpr int kIterations = 60000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

using Bytes = std::vector<unsigned char>;

Bytes derive(const std::string &password, const Bytes &salt, int iterations)
{
    // Deriving takes tens of milliseconds by design; connections to one
    // catalogue are opened several times in a run, so the result is kept.
    static std::mutex mutex;
    static std::map<std::tuple<std::string, Bytes, int>, Bytes> cache;
    std::lock_guard lock(mutex);
    const auto key = std::make_tuple(password, salt, iterations);
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    Bytes out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                          out.data()) != 1)
        throw DbError("The password hash cannot be computed.");
    cache.emplace(key, out);
    return out;
}

bool hasSecurityTable(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", -1, &stmt, nullptr) !=
        SQLITE_OK)
        throwError(db);
    sqlite3_bind_text(stmt, 1, kSecurityTable, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throwError(db);
    return rc == SQLITE_ROW;
}

// Whether a recorded hash is that of the password.
bool matches(const std::string &password, const Bytes &salt, const Bytes &stored, std::int64_t iterations)
{
    if (iterations < kMinPasswordIterations || iterations > kMaxPasswordIterations || stored.size() != kHashBytes)
        return false;
    const Bytes given = derive(password, salt, static_cast<int>(iterations));
    return CRYPTO_memcmp(given.data(), stored.data(), kHashBytes) == 0;
}

std::optional<Bytes> fromHex(std::string_view hex)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (hex.size() % 2)
        return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throwError(db);
}

} // namespace

void setDatabasePassword(Connection &connection, const std::string &password)
{
    sqlite3 *db = detail::Access::handle(connection);
    exec(db, "DROP TABLE IF EXISTS tavrin_security");
    if (password.empty())
        return;
    Bytes salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw DbError("No random salt can be made for the password.");
    const Bytes hash = derive(password, salt, kIterations);
    exec(db, "CREATE TABLE tavrin_security (salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL)");
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO tavrin_security VALUES (?, ?, ?)", -1, &stmt, nullptr) != SQLITE_OK)
        throwError(db);
    sqlite3_bind_blob(stmt, 1, salt.data(), static_cast<int>(salt.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 3, kIterations);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throwError(db);
}

void checkDatabasePassword(sqlite3 *db, const std::string &password)
{
    if (!hasSecurityTable(db))
        return;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT salt, hash, iterations FROM tavrin_security", -1, &stmt, nullptr) != SQLITE_OK)
        throwError(db);
    bool match = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *s = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0));
        const Bytes salt(s, s + sqlite3_column_bytes(stmt, 0));
        const auto *h = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 1));
        const Bytes stored(h, h + sqlite3_column_bytes(stmt, 1));
        match = matches(password, salt, stored, sqlite3_column_int64(stmt, 2));
    }
    sqlite3_finalize(stmt);
    if (!match)
        throw DbError(kWrongPasswordMessage, ErrorCode::WrongPassword);
}

void detail::checkServerPassword(pg::PgConnection &server, const std::string &password)
{
    const pg::Result table = server.exec("select 1 from information_schema.tables where table_schema = "
                                         "current_schema() and table_name = $1",
                                         {std::string(kSecurityTable)});
    if (table.rows() == 0)
        return;
    const pg::Result r = server.exec("select encode(salt, 'hex'), encode(hash, 'hex'), iterations from "
                                     "tavrin_security order by rowid limit 1");
    bool match = false;
    if (r.rows() > 0 && !r.isNull(0, 0) && !r.isNull(0, 1)) {
        const auto salt = fromHex(r.text(0, 0));
        const auto stored = fromHex(r.text(0, 1));
        match = salt && stored && matches(password, *salt, *stored, r.integer(0, 2));
    }
    if (!match)
        throw DbError(kWrongPasswordMessage, ErrorCode::WrongPassword);
}

} // namespace tavrin::db
