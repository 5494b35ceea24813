#pragma once
// SQLite's C API with nothing of ours in between: the yardstick of the
// database layer. A RawDatabase is its own connection to the catalogue file,
// in WAL mode with full synchronous commits like the layer's, and its
// statements are prepared once and stepped directly.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::bench {

using RawValue = std::variant<std::string, std::int64_t>;

// What reading rows saw: how many, and how many bytes of text in them.
struct RowsRead {
    std::int64_t rows = 0;
    std::int64_t bytes = 0;
};

class RawStatement {
public:
    RawStatement(sqlite3 *db, const std::string &sql);
    ~RawStatement();
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    RawStatement(RawStatement &&other) noexcept;

    // Binds values to the placeholders in order (after a reset).
    RawStatement &bind(const std::vector<RawValue> &values);
    // Steps through every row, touching the text of every column.
    RowsRead readRows();
    // The first column of the first row as a number; the others of that row
    // into more when given.
    std::int64_t scalar(std::vector<std::int64_t> *more = nullptr);
    // Every row's first two columns as numbers; a null first column is empty.
    std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> numberPairs();
    // Runs a statement without rows; returns the rows it changed.
    std::int64_t run();

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

class RawDatabase {
public:
    explicit RawDatabase(const std::filesystem::path &file);
    ~RawDatabase();
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    sqlite3 *handle() const { return db_; }
    RawStatement prepare(const std::string &sql) { return RawStatement(db_, sql); }
    void exec(const std::string &sql);

    // A durable write transaction around work, with BEGIN IMMEDIATE and
    // COMMIT prepared once.
    template <class Work>
    void transaction(Work &&work)
    {
        begin_.run();
        try {
            work();
        } catch (...) {
            exec("ROLLBACK");
            throw;
        }
        commit_.run();
    }

private:
    sqlite3 *db_ = nullptr;
    RawStatement begin_;
    RawStatement commit_;
};

// The quoted table name as it stands in a statement.
std::string quoteName(std::string_view table);

} // namespace tavrin::bench
