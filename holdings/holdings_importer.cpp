#include "holdings/holdings_importer.h"

namespace tavrin::holdings {

// Runs on the worker thread; hands each collection to the owner's thread.
class HoldingsImporter::Progress : public HoldingsImportProgress {
public:
    explicit Progress(HoldingsImporter *owner) : owner_(owner) {}
    void collectionStarted(std::string_view table) override
    {
        QMetaObject::invokeMethod(
            owner_,
            [o = owner_, t = std::string(table)] {
                if (o->progressHandler_)
                    o->progressHandler_(t);
            },
            Qt::QueuedConnection);
    }

private:
    HoldingsImporter *owner_;
};

HoldingsImporter::HoldingsImporter(QObject *parent) : QObject(parent), worker_(new QObject)
{
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("holdings import"));
    thread_.start();
}

HoldingsImporter::~HoldingsImporter()
{
    thread_.quit();
    thread_.wait();
}

void HoldingsImporter::setProgressHandler(std::function<void(const std::string &)> handler)
{
    progressHandler_ = std::move(handler);
}

void HoldingsImporter::setResultHandler(std::function<void(const HoldingsImportOutcome &)> handler)
{
    resultHandler_ = std::move(handler);
}

bool HoldingsImporter::start(db::ConnectionSettings catalogue, std::filesystem::path holdings)
{
    if (running_)
        return false;
    running_ = true;
    {
        std::lock_guard lock(mutex_);
        working_ = true;
    }
    QMetaObject::invokeMethod(
        worker_,
        [this, catalogue = std::move(catalogue), holdings = std::move(holdings)] {
            Progress progress(this);
            HoldingsImportOutcome outcome = importHoldings(catalogue, holdings, &progress);
            QMetaObject::invokeMethod(
                this,
                [this, o = std::move(outcome)] {
                    running_ = false;
                    if (resultHandler_)
                        resultHandler_(o);
                },
                Qt::QueuedConnection);
            std::lock_guard lock(mutex_);
            working_ = false;
            idle_.notify_all();
        },
        Qt::QueuedConnection);
    return true;
}

void HoldingsImporter::waitForIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !working_; });
}

} // namespace tavrin::holdings
