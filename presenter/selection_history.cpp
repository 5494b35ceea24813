#include "presenter/selection_history.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tavrin {

QString ReplayReport::message() const
{
    const QString what = undo ? QStringLiteral("撤销") : QStringLiteral("重做");
    if (!ok())
        return what + QStringLiteral("失败，图书的选择未作任何改动：") + error;
    if (skipped == 0)
        return {};
    return what + QStringLiteral("完成 %1 本；另有 %2 本未能%3：这些图书的选择在此之后已被其他窗口、其他程序或其他人更改，"
                                 "或图书已不存在，保留其现状。")
                      .arg(done.books())
                      .arg(skipped)
                      .arg(undo ? QStringLiteral("恢复") : QStringLiteral("重做"));
}

SelectionHistory::SelectionHistory(SelectionCounter &counter, QObject *parent) : QObject(parent), counter_(counter)
{
    // Undo waits while all selections are being cleared or a bulk write runs.
    connect(&counter_, &SelectionCounter::selectionsHeldChanged, this, &SelectionHistory::changed);
    connect(&counter_, &SelectionCounter::bulkWritingChanged, this, &SelectionHistory::changed);
}

SelectionHistory::~SelectionHistory() { waitForReplay(); }

void SelectionHistory::record(JournalEntry entry)
{
    if (entry.books() == 0)
        return;
    journal_.record(std::move(entry));
    recordedSince_ = true;
    emit changed();
}

void SelectionHistory::clear()
{
    journal_.clear();
    // An entry being replayed now goes when its replay ends.
    droppedSince_ = true;
    emit changed();
}

static QString captionOf(const QString &verb, const JournalEntry *entry)
{
    return entry ? verb + QStringLiteral("：") + QString::fromStdString(entry->caption()) : verb;
}

QString SelectionHistory::undoText() const { return captionOf(QStringLiteral("撤销"), journal_.nextUndo()); }

QString SelectionHistory::redoText() const { return captionOf(QStringLiteral("重做"), journal_.nextRedo()); }

bool SelectionHistory::canUndo() const
{
    return journal_.canUndo() && !isReplaying() && !counter_.selectionsHeld() && !counter_.bulkWriting();
}

bool SelectionHistory::canRedo() const
{
    return journal_.canRedo() && !isReplaying() && !counter_.selectionsHeld() && !counter_.bulkWriting();
}

bool SelectionHistory::undo() { return start(true); }

bool SelectionHistory::redo() { return start(false); }

bool SelectionHistory::start(bool undo)
{
    if (!(undo ? canUndo() : canRedo()))
        return false;
    replaying_ = undo ? journal_.takeUndo() : journal_.takeRedo();
    replayingUndo_ = undo;
    recordedSince_ = false;
    droppedSince_ = false;
    const QString caption = QString::fromStdString(replaying_->caption());
    // A clearing of all selections asked for meanwhile waits for the end.
    counter_.setBulkWriting(true);
    watcher_ = std::make_unique<QFutureWatcher<Outcome>>();
    connect(watcher_.get(), &QFutureWatcher<Outcome>::finished, this, &SelectionHistory::finished);
    watcher_->setFuture(QtConcurrent::run([settings = settings_, entry = *replaying_, undo]() -> Outcome {
        try {
            db::Connection catalogue(settings);
            return {replayEntry(catalogue, entry, undo), {}};
        } catch (const std::exception &e) {
            return {std::nullopt, QString::fromUtf8(e.what())};
        }
    }));
    emit replayStarted(undo, caption);
    emit changed();
    return true;
}

void SelectionHistory::finished()
{
    if (!watcher_ || !replaying_)
        return;
    watcher_->waitForFinished();
    Outcome outcome = watcher_->result();
    watcher_->disconnect(this);
    watcher_.release()->deleteLater();

    ReplayReport report;
    report.undo = replayingUndo_;
    report.caption = QString::fromStdString(replaying_->caption());
    JournalEntry entry = std::move(*replaying_);
    replaying_.reset();
    if (!outcome.replay) {
        report.error = outcome.error;
        // Nothing was written: the entry can be tried again, unless the
        // journal was dropped or a newer action now stands above it.
        if (!droppedSince_ && !recordedSince_)
            report.undo ? journal_.putBackUndo(std::move(entry)) : journal_.putBackRedo(std::move(entry));
    } else {
        report.done = outcome.replay->done;
        report.skipped = outcome.replay->skipped;
        counter_.add(outcome.replay->counterDelta);
        if (!droppedSince_ && !report.undo)
            journal_.redone(std::move(outcome.replay->done));
        else if (!droppedSince_ && !recordedSince_)
            journal_.undone(std::move(outcome.replay->done));
    }
    emit replayed(report);
    counter_.setBulkWriting(false);
    emit changed();
}

void SelectionHistory::waitForReplay()
{
    if (watcher_)
        finished();
}

} // namespace tavrin
