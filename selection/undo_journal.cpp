#include "selection/undo_journal.h"

#include "catalogue/collections.h"
#include "catalogue/table_names.h"

#include <algorithm>

namespace tavrin {
namespace {

using Flag = std::optional<std::string>;

void bindFlag(db::Prepared &statement, int index, const Flag &flag)
{
    if (flag)
        statement.bind(index, *flag);
    else
        statement.bindNull(index);
}

std::int64_t selectedness(const Flag &flag) { return flag && *flag == "1" ? 1 : 0; }

bool byRowid(const PriorFlag &a, const PriorFlag &b) { return a.rowid < b.rowid; }

// Sets a row's flag to `to` where it still holds `from`; whether it did.
bool swapFlag(db::Prepared &update, std::int64_t rowid, const Flag &from, const Flag &to)
{
    bindFlag(update, 0, to);
    update.bind(1, rowid);
    bindFlag(update, 2, from);
    return update.run() > 0;
}

JournalPart replayPart(db::Connection &catalogue, const JournalPart &part, bool undo, Replay &replay)
{
    if (!isCollectionTable(part.table))
        throw db::DbError("'" + part.table + "' is not a collection of the catalogue.");
    JournalPart done;
    done.table = part.table;
    done.selected = part.selected;
    done.collectionFlag = part.collectionFlag;

    std::vector<std::int64_t> rowids = part.change.rowids;
    std::sort(rowids.begin(), rowids.end()); // key order: fewer pages touched, no deadlock between writers
    std::vector<PriorFlag> others = part.change.otherPriors;
    std::sort(others.begin(), others.end(), byRowid);
    const Flag written = part.selected ? "1" : "0";
    const Flag usual = part.selected ? "0" : "1";

    db::Prepared update(catalogue, "update " + quoteTable(part.table) +
                                       " set 选中标志 = ? where rowid = ? and 选中标志 is ?");
    done.change.rowids.reserve(rowids.size());
    for (const std::int64_t rowid : rowids) {
        const auto other = std::lower_bound(others.begin(), others.end(), PriorFlag{rowid, {}}, byRowid);
        const bool unusual = other != others.end() && other->rowid == rowid;
        const Flag &prior = unusual ? other->value : usual;
        const Flag &from = undo ? written : prior;
        const Flag &to = undo ? prior : written;
        if (!swapFlag(update, rowid, from, to)) {
            ++replay.skipped;
            continue;
        }
        replay.counterDelta += selectedness(to) - selectedness(from);
        done.change.rowids.push_back(rowid);
        if (unusual)
            done.change.otherPriors.push_back(*other);
    }

    db::Prepared flag(catalogue, "update 图书馆表 set 选择标志 = ? where rowid = ? and 选择标志 is ?");
    for (const PriorFlag &prior : part.change.collectionFlags) {
        const Flag &from = undo ? Flag(part.collectionFlag) : prior.value;
        const Flag &to = undo ? prior.value : Flag(part.collectionFlag);
        if (swapFlag(flag, prior.rowid, from, to))
            done.change.collectionFlags.push_back(prior);
    }
    return done;
}

} // namespace

std::optional<std::string> JournalPart::priorOf(std::int64_t rowid) const
{
    for (const PriorFlag &other : change.otherPriors)
        if (other.rowid == rowid)
            return other.value;
    return selected ? "0" : "1";
}

std::int64_t JournalEntry::books() const
{
    std::int64_t n = 0;
    for (const JournalPart &part : parts)
        n += part.change.count();
    return n;
}

std::string JournalEntry::caption() const { return action + " (" + std::to_string(books()) + "本)"; }

Replay replayEntry(db::Connection &catalogue, const JournalEntry &entry, bool undo)
{
    Replay replay;
    replay.done.action = entry.action;
    db::Transaction transaction(catalogue);
    for (const JournalPart &part : entry.parts) {
        JournalPart done = replayPart(catalogue, part, undo, replay);
        if (done.change.count() > 0 || !done.change.collectionFlags.empty())
            replay.done.parts.push_back(std::move(done));
    }
    transaction.commit();
    return replay;
}

// ---------------------------------------------------------------- the journal

void UndoJournal::push(std::deque<JournalEntry> &stack, JournalEntry entry)
{
    if (entry.books() == 0)
        return;
    stack.push_back(std::move(entry));
    while (stack.size() > kDepth)
        stack.pop_front();
}

void UndoJournal::record(JournalEntry entry)
{
    if (entry.books() == 0)
        return;
    redo_.clear();
    push(undo_, std::move(entry));
}

void UndoJournal::clear()
{
    undo_.clear();
    redo_.clear();
}

std::optional<JournalEntry> UndoJournal::takeUndo()
{
    if (undo_.empty())
        return std::nullopt;
    JournalEntry entry = std::move(undo_.back());
    undo_.pop_back();
    return entry;
}

std::optional<JournalEntry> UndoJournal::takeRedo()
{
    if (redo_.empty())
        return std::nullopt;
    JournalEntry entry = std::move(redo_.back());
    redo_.pop_back();
    return entry;
}

void UndoJournal::putBackUndo(JournalEntry entry) { push(undo_, std::move(entry)); }

void UndoJournal::putBackRedo(JournalEntry entry) { push(redo_, std::move(entry)); }

void UndoJournal::undone(JournalEntry done) { push(redo_, std::move(done)); }

void UndoJournal::redone(JournalEntry done) { push(undo_, std::move(done)); }

} // namespace tavrin
