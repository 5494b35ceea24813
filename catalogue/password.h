#pragma once
// The catalogue password. A database made with a password records a salted
// PBKDF2-HMAC-SHA256 hash of it in the table "tavrin_security"; opening such a
// database checks the configured password against it. A database without
// that table (a result or holdings database) opens under any password.
// The password itself is never stored, logged or put into a message.

#include <string>

struct sqlite3;

namespace tavrin::db {

inline constexpr const char *kSecurityTable = "tavrin_security";
// The engine's message for a wrong or missing password.
inline constexpr const char *kWrongPasswordMessage = "Not a valid password.";

// Records the hash of a password in an open database (replacing any earlier
// one). An empty password removes the protection.
void setDatabasePassword(sqlite3 *db, const std::string &password);
// Throws DbError(kWrongPasswordMessage) when the database is protected and
// the password does not match.
void checkDatabasePassword(sqlite3 *db, const std::string &password);

} // namespace tavrin::db
