#pragma once
// A catalogue moved to a PostgreSQL database that several librarians share,
// and back into a SQLite file (an archive, or a desk without the server).
//
// What moves: the 22 collection tables with their selected flags, 图书馆表,
// 分类表, the password gate and, when there, the holdings table and the
// offer's records of a catalogue made from a vendor's offer; every column
// of them (also ones added by later programs) and every row under its row
// id, so that a pulled catalogue is the pushed one. The text index is not
// moved: it is made again from the books (on the server, the gram index of
// server_grams.h, by the push itself).

#include "db/pg_connection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::db {
class Connection;
}

namespace tavrin::transfer {

struct TableCopied {
    std::string table;
    std::int64_t rows = 0;
};

struct TransferSummary {
    std::vector<TableCopied> tables;
    std::int64_t rows() const;
};

// Told after each table: the table and its rows.
using TransferProgress = std::function<void(const TableCopied &)>;

// Copies the catalogue (a SQLite connection, opened through its password
// gate) into the database of conninfo, which must hold no catalogue and none
// of the catalogue's tables: tables, rows (COPY), indexes, the gram index
// and the schema version in one transaction, so that a push broken off
// leaves nothing.
// Throws std::runtime_error (a message for the librarian) or db::DbError.
TransferSummary pushCatalogue(db::Connection &catalogue, const std::string &conninfo,
                              const TransferProgress &progress = {});

// Writes the catalogue of conninfo as a new SQLite catalogue file target
// (refused when it exists), read in one snapshot of the server, built under
// a temporary name and renamed when complete.
TransferSummary pullCatalogue(const std::string &conninfo, const std::filesystem::path &target,
                              const TransferProgress &progress = {});

} // namespace tavrin::transfer
