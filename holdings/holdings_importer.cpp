#include "holdings/holdings_importer.h"

namespace tavrin::holdings {

// Runs on the worker thread; hands each collection to the owner's thread.
class HoldingsImporter::Progress : public HoldingsImportProgress {
public:
    Progress(HoldingsImporter *owner, db::ConnectionWorker::Context &context) : owner_(owner), context_(context) {}
    void collectionStarted(std::string_view table) override
    {
        context_.deliver([o = owner_, t = std::string(table)] {
            if (o->progressHandler_)
                o->progressHandler_(t);
        });
    }

private:
    HoldingsImporter *owner_;
    db::ConnectionWorker::Context &context_;
};

HoldingsImporter::HoldingsImporter(QObject *parent)
    : QObject(parent), worker_(this, QStringLiteral("holdings import"), db::ConnectionWorker::Mode::Every)
{
}

// An import under way runs to its end first.
HoldingsImporter::~HoldingsImporter() { worker_.stop(); }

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
    worker_.post([this, catalogue = std::move(catalogue),
                   holdings = std::move(holdings)](db::ConnectionWorker::Context &c) {
        Progress progress(this, c);
        HoldingsImportOutcome outcome = importHoldings(catalogue, holdings, &progress);
        c.deliver([this, o = std::move(outcome)] {
            running_ = false;
            if (resultHandler_)
                resultHandler_(o);
        });
    });
    return true;
}

void HoldingsImporter::waitForIdle() { worker_.waitForIdle(); }

} // namespace tavrin::holdings
