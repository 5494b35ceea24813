#pragma once
// An import of offers run off the window thread: one job on a worker of
// QtConcurrent, watched by a QFutureWatcher. The worker opens connections of
// its own (the catalogue that lends the captions, the new catalogue); the
// window gets the progress and the end through signals on its own thread.

#include "offerimport/offer_import.h"
#include "db/connection_settings.h"

#include <QFutureWatcher>
#include <QObject>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin::offerimport {

struct ImportOutcome {
    enum class Status { Done, Cancelled, Failed };
    Status status = Status::Failed;
    QString error; // why it failed
    ImportSummary summary;
};

class OfferImportJob : public QObject {
    Q_OBJECT
public:
    explicit OfferImportJob(QObject *parent = nullptr);
    // Cancels a job under way and waits for it.
    ~OfferImportJob() override;

    // Starts the import; its cancel flag and progress are the job's own. The
    // captions come from the 分类表 of the catalogue captionsFrom opens
    // when one is given and request.captions is empty; a
    // catalogue that cannot be read lends none. False when a job is under way.
    bool start(ImportRequest request, std::optional<db::ConnectionSettings> captionsFrom = std::nullopt);
    bool isRunning() const { return running_; }
    void cancel();
    // Waits for the job and delivers its end (tests, shutdown).
    void waitForEnd();

signals:
    // The latest progress, at most one waiting at a time.
    void progressed(const tavrin::offerimport::ImportProgress &progress);
    void finished(const tavrin::offerimport::ImportOutcome &outcome);

private:
    void postProgress(const ImportProgress &progress);
    void deliverProgress();
    void end();

    QFutureWatcher<ImportOutcome> watcher_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    std::mutex progressMutex_;
    ImportProgress latest_;
    bool progressPosted_ = false;
};

} // namespace tavrin::offerimport
