#pragma once
// The check of a catalogue against the library's holdings: which books of
// the catalogue the library already has. The books are only marked, never
// deleted: the marks of the last check stand in the catalogue's table
// 馆藏查重 (table, row id, KX号, ISBN, rule), which each check replaces in
// one transaction, so that the book list can show them and a tick can warn.
//
// The holdings come as the library's own export: a CNMARC, Excel or CSV
// file read as an offer is (offers/offer_reader.h), or the table 学校馆藏 of
// a SQLite or Access file, whose columns ISBN, 书名, 作者 and 出版社 are read
// where it has them. A book matches a held one by the rules of
// duplicate_key.h.

#include "holdings/duplicate_key.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::db {
class Connection;
}

namespace tavrin::holdings {

// Adds the books of one holdings file to the index; returns how many. Throws
// HoldingsError (holdings_source.h) with a message for the user when the file
// cannot be read, is a database without 学校馆藏 or is the catalogue itself.
// A SQLite file is attached to the catalogue's connection while it is read.
std::size_t addHoldingsFile(HoldingsIndex &index, const std::filesystem::path &file, db::Connection &catalogue);

// A book of the catalogue that the library holds.
struct HeldBook {
    std::string table;
    std::int64_t rowid = 0;
    std::string bookNumber; // KX号
    std::string isbn;       // as the catalogue has it; empty without one
    MatchRule rule = MatchRule::Isbn;
};

// Called before each collection is read: the table, how many collections
// came before it, and how many there are. Returns false to stop the check
// (nothing is marked then).
using CheckProgress = std::function<bool(std::string_view table, int done, int total)>;

// Finds the books of every collection that the holdings hold and replaces
// the marks with them, in one transaction. Returns the books in collection
// and row order; empty and nothing changed when stopped (stopped then says
// so). Throws DbError when the catalogue cannot be read or written; the
// marks stay as they were then.
std::vector<HeldBook> markHeldBooks(db::Connection &catalogue, const HoldingsIndex &index,
                                    const CheckProgress &progress = {}, bool *stopped = nullptr);

// The number of marked books; 0 when the catalogue was never checked.
std::int64_t countMarkedBooks(db::Connection &catalogue);

// Whether the catalogue holds marks (the table exists and has a row).
bool hasHoldingsMarks(db::Connection &catalogue);

// The one line per book the companion prints: table, KX号, ISBN, rule.
std::string heldBookLine(const HeldBook &book);

} // namespace tavrin::holdings
