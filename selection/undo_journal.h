#pragma once
// The journal of selection actions that can be undone: what each action
// (a tick, a whole category, an interval, a search's tick or bulk action,
// clearing all selections) really changed, row by row, so that an undo puts
// back exactly those rows and a redo writes them again. It lives for the
// program's run; an import that deletes or adds books drops it.
//
// An undo or redo changes only the rows whose flag still holds the value the
// action (or the undo) left there: a change made since by another window,
// another program or another librarian is never reverted, only counted.

#include "db/database.h"
#include "selection/selection_ops.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// One collection's part of an action.
struct JournalPart {
    std::string table;
    // The selected flag the action wrote: "1" (selected) or "0" (released).
    bool selected = true;
    // The collection flag it wrote in 图书馆表: "1" for a selection or a
    // release, "0" for clearing all selections.
    std::string collectionFlag = "1";
    // The rows it changed, the other values they held, the collection flags
    // it changed.
    SelectionChange change;

    // The flag a book held before the action.
    std::optional<std::string> priorOf(std::int64_t rowid) const;
};

struct JournalEntry {
    // What the user did, as the menu names it: "全选 文学图书馆->中国文学".
    std::string action;
    std::vector<JournalPart> parts;

    std::int64_t books() const;
    // The action and its number of books: "全选 文学图书馆->中国文学 (312本)".
    std::string caption() const;
};

// What an undo or a redo did.
struct Replay {
    // The rows it really changed, as an entry of the same action: what the
    // other direction replays next.
    JournalEntry done;
    // The books left as they were: their flag was changed since (or the
    // book is gone).
    std::int64_t skipped = 0;
    // Books selected less books released.
    std::int64_t counterDelta = 0;
};

// Puts back what the entry's action wrote (undo) or writes it again (redo),
// in one durable transaction. Throws DbError when the write fails; nothing
// is changed then.
Replay replayEntry(db::Connection &catalogue, const JournalEntry &entry, bool undo);

class UndoJournal {
public:
    static constexpr std::size_t kDepth = 20;

    // A new action: it becomes the next to undo and nothing can be redone.
    // An action that changed no book is not kept; the oldest goes beyond
    // kDepth.
    void record(JournalEntry entry);
    void clear();

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    const JournalEntry *nextUndo() const { return undo_.empty() ? nullptr : &undo_.back(); }
    const JournalEntry *nextRedo() const { return redo_.empty() ? nullptr : &redo_.back(); }
    std::size_t undoDepth() const { return undo_.size(); }
    std::size_t redoDepth() const { return redo_.size(); }

    // Takes the next entry out to replay it; putBack...() puts it back when
    // its replay failed.
    std::optional<JournalEntry> takeUndo();
    std::optional<JournalEntry> takeRedo();
    void putBackUndo(JournalEntry entry);
    void putBackRedo(JournalEntry entry);
    // An undo (or redo) was done: what it changed can be redone (undone).
    // An entry that changed nothing is dropped.
    void undone(JournalEntry done);
    void redone(JournalEntry done);

private:
    static void push(std::deque<JournalEntry> &stack, JournalEntry entry);

    std::deque<JournalEntry> undo_;
    std::deque<JournalEntry> redo_;
};

} // namespace tavrin
