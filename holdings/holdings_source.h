#pragma once
// The holdings database a library imports: a real Access file or a SQLite
// file with a table 学校馆藏 that has at least the column KX号. Its rows are
// copied into a temporary 学校馆藏 of the catalogue connection; its path and
// its own names never enter the text of a statement.

#include "access/access_reader.h"

#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavrin::db {
class Connection;
}

namespace tavrin::holdings {

// A holdings file that cannot be imported; what() is the message for the user.
class HoldingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A SQLite connection that a holdings file is attached to for reading: the
// catalogue's own when the catalogue is a file; for a catalogue on a server,
// which cannot attach a file, a connection to an empty file in a temporary
// directory of its own, removed with the reader.
class HoldingsReader {
public:
    explicit HoldingsReader(db::Connection &catalogue);
    ~HoldingsReader();
    HoldingsReader(const HoldingsReader &) = delete;
    HoldingsReader &operator=(const HoldingsReader &) = delete;

    db::Connection &connection() { return *connection_; }

private:
    std::optional<QTemporaryDir> directory_;
    std::unique_ptr<db::Connection> scratch_;
    db::Connection *connection_ = nullptr;
};

// The messages of the holdings checks.
inline constexpr const char *kNoValidDbMessage = "Err, No Valid DB Detected!";
std::string noHoldingsTableMessage();
std::string noBookNumberColumnMessage();

// The table 学校馆藏 of a real Access file, every value as text; nothing when
// the file has no such table. Throws access::AccessError when the file cannot
// be read. The one place that reads an Access holdings file.
std::optional<access::Table> readAccessHoldings(const std::filesystem::path &file);

// Fills the temporary table temp.学校馆藏 (KX号, 书名, 入藏日期) of the
// connection with every row of the holdings file's 学校馆藏, replacing what it
// held. A SQLite file is attached by its path as a bound value and detached
// again (to the catalogue's connection, or for a catalogue on a server to a
// HoldingsReader's); an Access file is read through readAccessHoldings(). Columns other
// than those three are not used; a missing 书名 or 入藏日期 reads as null.
// Returns the number of rows. Throws HoldingsError with a message that says
// what is wrong: no file, not a database, no 学校馆藏, no KX号, or the
// catalogue itself given as its own holdings.
std::int64_t copyHoldings(db::Connection &catalogue, const std::filesystem::path &holdings);

// Drops the temporary table again (nothing when it is not there).
void dropHoldingsCopy(db::Connection &catalogue);

} // namespace tavrin::holdings
