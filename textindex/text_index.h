#pragma once
// The text index: answers "书名 (or 作者) contains the keyword" over the 22
// collections in milliseconds, with exactly the rows the scan
// "field like '%keyword%'" finds.
//
// It is a file of its own beside the catalogue (class.mdb -> class.mdb.search),
// so that other programs can still edit the catalogue: one FTS5 table per
// field (书名, 作者) without a copy of the text, keyed by collection number
// << 32 | the book's row id, whose tokens are each character and each pair of
// neighbouring characters (pair_tokenizer.h), and a fingerprint of the
// catalogue's book rows (book_fingerprint.h). Its state:
//
//  - Missing: no file;
//  - Stale: a file that is unusable or no longer describes the catalogue
//    (edits made without the index's triggers, a VACUUM that renumbered rows,
//    another catalogue under the same name);
//  - Ready: the fingerprints agree.
//
// Only checkIndex() tells Stale from Ready, by scanning every book (a few
// hundred milliseconds for a million books): run it off the window thread.
// buildIndex() writes a new file under a temporary name and renames it into
// place when it is complete, so a half-built index is never used.
//
// A connection that searches through the index attaches it (attachIndex);
// its TEMP triggers then keep the index and its fingerprint in step with the
// inserts, deletions and title or author changes made on that connection.
// A change of the selected flag fires none of them.
//
// Every other writer (another program, another connection of this one) is
// seen through the catalogue's change marks (ChangeMarks below): a search
// that knows the marks under which the index was found to describe the
// catalogue uses it only for the collections whose marks still read the
// same, and scans the others.

#include "catalogue/collections.h"
#include "catalogue/selected_flag.h"
#include "catalogue/table_names.h"
#include "db/database.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tavrin::textindex {

// ---------------------------------------------------------------- the file

// The index file of a catalogue: its path with ".search" appended.
std::filesystem::path indexPathFor(const std::filesystem::path &catalogue);

enum class IndexState { Missing, Stale, Ready };

// ---------------------------------------------------------------- change marks

// What tells a searcher, without reading a book, that a collection's books
// may have changed. The catalogue carries a small table of marks, one per
// collection, and triggers stored in the catalogue itself (plain SQL, so
// every program that writes through SQLite runs them, the sqlite3 shell
// included) that add one to a collection's mark whenever one of its books is
// inserted or deleted, or its title, author or row id is updated. A change
// of the selected flag touches no mark and costs nothing. Whatever changes
// the catalogue's schema (a VACUUM, which may renumber rows; a table dropped
// and created again; the triggers dropped) moves the schema version instead.
// Marks only grow, so marks that read the same at two moments mean that no
// such change was committed in between.
struct ChangeMarks {
    std::int64_t schemaVersion = 0;
    std::array<std::int64_t, kCollectionCount> marks{}; // by 编号 - 1; -1: no such table
    bool operator==(const ChangeMarks &) const = default;
};

// Whether the books of the collection (编号) can have changed between two
// readings of the marks: false only when both agree.
bool unchangedSince(const ChangeMarks &then, const ChangeMarks &now, int collection);

// Puts the marks table and its triggers into the catalogue where they are
// missing or differ, in one write transaction; writes nothing when all are in
// place. DbError when they cannot be written (a read-only file, a real Access
// file); searches then do without the index.
void installChangeMarks(db::Connection &catalogue);

// The marks as the connection sees them, in the caller's read transaction
// when it holds one. Nothing when the catalogue does not carry them whole
// (the table, a collection's row or one of its triggers is missing or
// differs): then nothing tells what changed. DbError when the catalogue
// cannot be read.
std::optional<ChangeMarks> readChangeMarks(db::Connection &catalogue);

// ---------------------------------------------------------------- checking

// Compares the index file with the catalogue of the connection, which must be
// a SQLite catalogue (DbError otherwise). Scans every book: a worker's job,
// on its own connection. The connection may have the index attached. With
// marks, also reads the change marks in the same read transaction: the index
// describes the catalogue as of those marks (nothing when they are missing).
IndexState checkIndex(db::Connection &catalogue, std::optional<ChangeMarks> *marks = nullptr);

// ---------------------------------------------------------------- building

struct BuildControl {
    // Called on the building thread now and then, and once at the end with
    // done == total.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // Set from another thread to stop the build; nothing is left behind.
    const std::atomic<bool> *cancel = nullptr;
};

enum class BuildResult {
    Built,     // the new index is in place
    Cancelled, // stopped through the cancel flag
    InUse,     // the old index file is attached by some connection (of this or
               // another process): replacing a database file under an open
               // connection could corrupt it, so nothing was replaced; try
               // again once they have detached it
};

// Builds the index of the catalogue of the connection (a worker's own) from
// one consistent reading of its books. DbError when it cannot be written, or
// when a book's row id is outside 0..2^32-1 (the index cannot key it; the
// search then keeps scanning). With marks, the change marks read with the
// books are given back when the new index is in place.
BuildResult buildIndex(db::Connection &catalogue, const BuildControl &control = {},
                       std::optional<ChangeMarks> *marks = nullptr);

// ---------------------------------------------------------------- using it

// The schema name under which the index is attached.
inline constexpr const char *kIndexSchema = "search";

// Attaches the index file to a catalogue connection, registers the index's
// tokenizer and functions and creates the TEMP triggers that keep it current.
// Returns false, leaving the connection as it was, when there is no usable
// index file (missing, of another format, being replaced) or the connection
// is not a writable-or-readable SQLite catalogue (a real Access file, a
// server's catalogue, whose grams are its own: server_grams.h). Does not
// compare fingerprints: that is checkIndex(), which scans.
bool attachIndex(db::Connection &connection);
// Drops the triggers and detaches the index (nothing when not attached).
void detachIndex(db::Connection &connection);
// Whether the open connection has the index attached. A connection that was
// closed and opened again has lost it.
bool hasIndex(db::Connection &connection);

// ---------------------------------------------------------------- searching

enum class Field { Title, Author };          // 书名, 作者
enum class Match { Contains, DoesNotContain }; // like, not like

// Whether the index answers a keyword: not empty, no "%" or "_" (they keep
// their wildcard meaning in the scan), no NUL byte, at most kMaxKeywordBytes.
inline constexpr std::size_t kMaxKeywordBytes = 1000;
bool answers(std::string_view keyword);

// The keyed statement (see selectRows) that lists, in row id order, the
// rows of a collection table that
//     select * from <table> where <field> like '%keyword%'     (Contains)
//     select * from <table> where <field> not like '%keyword%' (DoesNotContain)
// returns, further restricted to 选中标志 = '0' or '1' by the filter, answered
// by the index: its row ids come at once (packedKeys), its rows are read as
// they are visited. "Does not contain" is the complement of the index's
// answer among the rows whose field is not null (a null is found by neither).
// With the filter Selected the few selected books are read through their own
// index and matched as the scan does, which costs less than looking up every
// book the index finds. Nothing when the connection has no index attached or
// the index does not answer the keyword: the caller scans. DbError for a
// table that is not a collection.
//
// The statement uses the index's functions: run it on the connection it was
// made for (or another with the index attached).
std::optional<db::Statement> searchStatement(db::Connection &connection, std::string_view table, Field field,
                                             std::string_view keyword, Match match, FlagFilter filter);

} // namespace tavrin::textindex
