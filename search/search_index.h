#pragma once
// The text index for searches, as plain steps that the search window's
// worker and tavrin-catalogue share: making the index ready (checked, and
// built when it is missing or stale) and attaching it to a searching
// connection only when it describes the catalogue.

#include "textindex/text_index.h"

#include <optional>
#include <string>

namespace tavrin::search {

enum class IndexOutcome {
    Ready,     // the index describes the catalogue
    InUse,     // a stale index could not be replaced: another connection has
               // it attached (try again later)
    Cancelled, // the build was stopped through the cancel flag
    Failed,    // the catalogue or the index could not be read or written
};

struct IndexReport {
    textindex::IndexState found = textindex::IndexState::Missing; // what the check found
    bool built = false;
    IndexOutcome outcome = IndexOutcome::Failed;
    std::string error; // the engine's message when Failed
    // When Ready: the catalogue's change marks as the check or the build read
    // them with the books, so the index describes every collection whose
    // marks still read the same. Nothing when the catalogue carries no marks
    // (they could not be put in): nothing then tells a searcher what changed.
    std::optional<textindex::ChangeMarks> marks;
};

// Puts the catalogue's change marks in place (when they are missing and can
// be written), checks the index of the catalogue of the connection (a
// worker's own: the check reads every book) and, when it is missing or
// stale, builds it. The new index describes the books as the build read
// them; changes committed after that are told by the marks.
//
// On a server catalogue it only looks at the gram index in the database
// (textindex/server_grams.h), which the server schema's steps or
// tavrin-catalogue search-index make: Ready (with marks that hold nothing,
// as the server keeps the grams with the books) or Failed.
IndexReport makeIndexReady(db::Connection &catalogue, const textindex::BuildControl &control = {});

// A read transaction for the searches of a connection that has nothing else
// to do (tavrin-catalogue): the index is attached when it describes the
// catalogue as the transaction sees it, and every search run in the
// transaction then sees the same books, so nothing can change between the
// check and them. Otherwise the connection is left without the index and its
// searches scan. The check reads every book. The transaction ends, and the
// index stays attached, when the object goes. On a server it opens no
// transaction: it reads the state of the gram index, and each search reads
// one snapshot of its own (runSearch).
class SearchSnapshot {
public:
    // On a connection outside any transaction. Throws DbError.
    explicit SearchSnapshot(db::Connection &connection);
    ~SearchSnapshot();
    SearchSnapshot(const SearchSnapshot &) = delete;
    SearchSnapshot &operator=(const SearchSnapshot &) = delete;

    // What the check found (Missing when there is no usable index file).
    textindex::IndexState indexState() const { return state_; }

private:
    void end();

    db::Connection &connection_;
    textindex::IndexState state_ = textindex::IndexState::Missing;
};

} // namespace tavrin::search
