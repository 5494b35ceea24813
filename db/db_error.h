#pragma once
// The layer's error: the engine's message, an engine-neutral code that callers
// decide on (never the message text), and the engine's own code for logs.

#include <stdexcept>
#include <string>

namespace tavrin::db {

enum class ErrorCode {
    Other,
    NotFound,             // the database file does not exist
    CannotOpen,           // the file (or server) cannot be opened at all
    NotADatabase,         // the file is not a database the engine reads
    WrongPassword,        // the catalogue password does not match the database's
    Busy,                 // another connection held a lock longer than the wait allows
    Constraint,           // a constraint (unique, not null ...) refused the change
    ReadOnly,             // the database, or the file under it, cannot be written
    Full,                 // the disk, or the database, is full
    IoError,              // the operating system failed a read or write
    Corrupt,              // the database file is damaged
    OutOfMemory,
    SerializationFailure, // a concurrent transaction conflicted: retry it
    Deadlock,             // transactions waited on each other: retry one
    ConnectionLost,       // the server connection went away
    Misuse,               // a statement and its values or cursor do not fit
};

class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string &message, ErrorCode code = ErrorCode::Other, int engineCode = 0)
        : std::runtime_error(message), code_(code), engineCode_(engineCode)
    {
    }

    ErrorCode code() const { return code_; }
    // The engine's own code (SQLite's extended result code), 0 when the
    // layer itself raised the error; for logs only.
    int engineCode() const { return engineCode_; }
    // Whether running the same transaction again may succeed.
    bool retryable() const
    {
        return code_ == ErrorCode::Busy || code_ == ErrorCode::SerializationFailure || code_ == ErrorCode::Deadlock;
    }

private:
    ErrorCode code_;
    int engineCode_;
};

} // namespace tavrin::db
