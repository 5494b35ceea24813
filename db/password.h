#pragma once
// The catalogue password. A database made with a password records a salted
// PBKDF2-HMAC-SHA256 hash of it in the table "tavrin_security"; opening such a
// database checks the configured password against it. A database without
// that table (a result or holdings database) opens under any password.
// The password itself is never stored, logged or put into a message.

#include <string>

namespace tavrin::db {

class Connection;

inline constexpr const char *kSecurityTable = "tavrin_security";
// The engine's message for a wrong or missing password.
inline constexpr const char *kWrongPasswordMessage = "Not a valid password.";

// Iterations of the hash a database may record; a file that records any
// other number is not opened (a crafted file must not stall the start).
inline constexpr int kMinPasswordIterations = 1000;
inline constexpr int kMaxPasswordIterations = 1000000;

// Records the hash of a password in a database (replacing any earlier one).
// An empty password removes the protection.
void setDatabasePassword(Connection &connection, const std::string &password);

} // namespace tavrin::db
