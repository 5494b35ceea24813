#pragma once
// The undo and redo of selection actions as both windows meet them: one
// journal for the program's run (selection/undo_journal.h), shared by the
// main window and the search window, its menu texts, and the replay of an
// entry on a one-shot worker with a connection of its own, so that undoing
// a whole category of 200,000 books never holds up a window. While a replay
// runs the counter says a bulk write is under way, so that a clearing of
// all selections waits for it; when it ends the counter moves by what the
// replay changed and replayed() hands the changed rows to the windows.

#include "db/connection_settings.h"
#include "selection/selection_counter.h"
#include "selection/undo_journal.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tavrin {

// What an undo or redo did, for the windows to follow.
struct ReplayReport {
    bool undo = true;
    QString caption;       // the entry's caption, as the menu named it
    JournalEntry done;     // the rows really changed
    std::int64_t skipped = 0;
    QString error;         // the write failed: nothing was changed

    bool ok() const { return error.isEmpty(); }
    // What the user is told, empty when everything was done.
    QString message() const;
};

class SelectionHistory : public QObject {
    Q_OBJECT
public:
    explicit SelectionHistory(SelectionCounter &counter, QObject *parent = nullptr);
    ~SelectionHistory() override;

    // The catalogue the replays write to (each opens its own connection).
    void setConnectionSettings(db::ConnectionSettings settings) { settings_ = std::move(settings); }

    // A selection action was written (changed() follows when it is kept).
    void record(JournalEntry entry);
    // An import that deletes or adds books: nothing before it can be undone.
    void clear();
    const UndoJournal &journal() const { return journal_; }

    // The menu's texts: "撤销：" + caption, or "撤销" alone when there is
    // nothing to undo; "重做：" likewise.
    QString undoText() const;
    QString redoText() const;
    // Whether undo or redo may start now: something to replay, no replay
    // under way, no clearing of all selections nor bulk write running.
    bool canUndo() const;
    bool canRedo() const;

    // Starts the replay on a worker; false when it may not start now.
    bool undo();
    bool redo();
    bool isReplaying() const { return watcher_ != nullptr; }
    // Blocks until a replay under way has ended and was handed over (tests
    // and shutdown).
    void waitForReplay();

signals:
    // The texts or the enabled state of undo and redo changed.
    void changed();
    void replayStarted(bool undo, const QString &caption);
    void replayed(const ReplayReport &report);

private:
    bool start(bool undo);
    void finished();

    SelectionCounter &counter_;
    db::ConnectionSettings settings_;
    UndoJournal journal_;
    // The entry being replayed, whether a new action was recorded meanwhile
    // (an undone entry can then no longer be redone), and whether the
    // journal was dropped meanwhile (the replay then leaves nothing in it).
    std::optional<JournalEntry> replaying_;
    bool replayingUndo_ = true;
    bool recordedSince_ = false;
    bool droppedSince_ = false;
    struct Outcome {
        std::optional<Replay> replay;
        QString error;
    };
    std::unique_ptr<QFutureWatcher<Outcome>> watcher_;
};

} // namespace tavrin
