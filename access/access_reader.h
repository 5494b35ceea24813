#pragma once
// Reading real Microsoft Access files (Jet 3, Jet 4, ACE) through mdbtools'
// libmdb. Nothing here writes an Access file.
//
// Access files come from outside the program, so every fault while reading
// one, a corrupt row, a bad column definition, a table that cannot be read,
// even running out of memory, is an AccessError whose message names the file
// and says what is wrong. What libmdb hands back (row offsets and sizes on a
// page, field starts and sizes in a row, column counts, value lengths) is
// checked before anything is read or allocated from it, and the usage maps
// of the table list and of each table are walked here. libmdb's own parsing
// of table definitions can still fault on a malicious file: files the user
// chooses are read in a child process (access_isolated.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::access {

class AccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Format { NotAccess, Jet3, Jet4, Ace };

// Recognises an Access file by its header; NotAccess for anything else,
// including a missing or unreadable file.
Format detectFormat(const std::filesystem::path &path);

struct Column {
    std::string name;  // UTF-8
    bool integer;      // an integer column (byte, integer, long integer)
};

using Row = std::vector<std::optional<std::string>>;

struct Table {
    std::vector<Column> columns;
    // Every value as UTF-8 text; nullopt for a null.
    std::vector<std::vector<std::optional<std::string>>> rows;
};

class AccessFile {
public:
    // Throws AccessError when the file is missing or not an Access file.
    explicit AccessFile(const std::filesystem::path &path);
    ~AccessFile();
    AccessFile(const AccessFile &) = delete;
    AccessFile &operator=(const AccessFile &) = delete;

    Format format() const;
    // The user tables, in the file's catalogue order (no system tables).
    std::vector<std::string> tableNames() const;
    bool hasTable(std::string_view name) const;
    // Every row of a table, columns as text by name; Jet 3 text is decoded as
    // GBK. Throws AccessError for a missing table.
    Table readTable(std::string_view name) const;
    // The number of rows the table's definition records, read without the
    // rows themselves. Throws AccessError for a missing table.
    std::int64_t rowCount(std::string_view name) const;
    // The same, streamed: columns is called once, then row for every row in
    // file order, so that a large table never sits in memory whole.
    // Exceptions thrown by the two callbacks pass through unchanged.
    void readTable(std::string_view name, const std::function<void(const std::vector<Column> &)> &columns,
                   const std::function<void(Row &&)> &row) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tavrin::access
