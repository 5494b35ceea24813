#include "offerimport/offer_import_job.h"

#include "db/database.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

namespace tavrin::offerimport {

OfferImportJob::OfferImportJob(QObject *parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<ImportOutcome>::finished, this, &OfferImportJob::end);
}

OfferImportJob::~OfferImportJob()
{
    cancel_ = true;
    watcher_.waitForFinished();
}

bool OfferImportJob::start(ImportRequest request, std::optional<db::ConnectionSettings> captionsFrom)
{
    if (running_)
        return false;
    running_ = true;
    cancel_ = false;
    request.cancel = &cancel_;
    request.progress = [this](const ImportProgress &p) { postProgress(p); };
    watcher_.setFuture(QtConcurrent::run([request = std::move(request), captionsFrom]() mutable {
        ImportOutcome outcome;
        try {
            if (captionsFrom && request.captions.empty()) {
                // Captions are a help, not a need: a catalogue that cannot
                // be read leaves the class numbers as captions.
                try {
                    db::Connection catalogue(*captionsFrom);
                    request.captions = readClassCaptions(catalogue);
                } catch (const std::exception &) {
                }
            }
            outcome.summary = importOffers(request);
            outcome.status = ImportOutcome::Status::Done;
        } catch (const ImportCancelled &) {
            outcome.status = ImportOutcome::Status::Cancelled;
        } catch (const std::exception &e) {
            outcome.status = ImportOutcome::Status::Failed;
            outcome.error = QString::fromUtf8(e.what());
        }
        return outcome;
    }));
    return true;
}

void OfferImportJob::cancel() { cancel_ = true; }

void OfferImportJob::waitForEnd()
{
    if (!running_)
        return;
    watcher_.waitForFinished();
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents(&watcher_);
    if (running_)
        end(); // the watcher's own report may come later; the first one counts
}

void OfferImportJob::postProgress(const ImportProgress &progress)
{
    std::lock_guard lock(progressMutex_);
    latest_ = progress;
    if (progressPosted_)
        return; // the window has not taken the last one yet: it takes this one instead
    progressPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { deliverProgress(); }, Qt::QueuedConnection);
}

void OfferImportJob::deliverProgress()
{
    ImportProgress p;
    {
        std::lock_guard lock(progressMutex_);
        p = latest_;
        progressPosted_ = false;
    }
    if (running_ && !cancel_)
        emit progressed(p);
}

void OfferImportJob::end()
{
    if (!running_)
        return;
    running_ = false;
    emit finished(watcher_.future().result());
}

} // namespace tavrin::offerimport
