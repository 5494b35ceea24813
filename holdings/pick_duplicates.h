#pragma once
// Duplicates among the picks: a book selected twice in the catalogue (in two
// collections, or as two rows or editions of one), and a selected book that a
// colleague's result file already holds.
//
// Two picks of the catalogue are the same book by the rules of
// duplicate_key.h (the same ISBN; without a valid ISBN on either side, the
// same folded title, first author and publisher). A pick and a record of a
// result file are the same book by what the file carries:
//
// - Excel result (.xlsx): ISBN, 书名, 作者 and 出版社, by the same rules.
// - Text (.txt) and tab (.xls) result: its lines hold KX号, 分类号, 作者,
//   出版日期 and 书名, but no ISBN and no publisher. A line with the pick's
//   KX号 and 分类号 and the same folded title is the same book (a result of
//   the same catalogue: rule KX号); else a line with the same folded title
//   and first author is (rule 书名作者).
// - Database result (.mdb): its rows hold KX号, 书名 and 分类号 alone: the
//   KX号 rule only.
//
// Each duplicate pick is reported once, with one other copy: another pick of
// the catalogue when there is one (the first in collection and row order),
// else the first result file, in the order given, that holds the book.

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

struct PickDuplicate {
    std::string table; // the pick's collection table
    std::int64_t rowid = 0;
    std::string bookNumber;  // KX号
    std::string classNumber; // 分类号
    std::string isbn;        // as the catalogue has it; empty without one
    std::string title;
    MatchRule rule = MatchRule::Isbn;
    // Where the other copy is: a collection table of the catalogue, or the
    // name of a result file (otherInFile); and its KX号 there (which a
    // result's record may lack).
    std::string otherPlace;
    std::string otherBookNumber;
    bool otherInFile = false;
};

// Called before each collection is read (step: the table) and before each
// result file (step: its file name), with how many steps came before and how
// many there are. Returns false to stop (nothing is returned then).
using PickProgress = std::function<bool(std::string_view step, int done, int total)>;

// The duplicate picks of the catalogue, in collection and row order, against
// each other and against the result files. password is the setting a
// database result is opened with. Throws HoldingsError (holdings_source.h)
// with a message for the user when a result file cannot be read or is of no
// result kind, and DbError when the catalogue cannot be read.
std::vector<PickDuplicate> findPickDuplicates(db::Connection &catalogue,
                                              const std::vector<std::filesystem::path> &resultFiles,
                                              const std::string &password = {}, const PickProgress &progress = {},
                                              bool *stopped = nullptr);

// The line the companion prints for one: table, KX号, ISBN, rule, where the
// other copy is and its KX号 there, TAB-separated.
std::string pickDuplicateLine(const PickDuplicate &duplicate);

} // namespace tavrin::holdings
