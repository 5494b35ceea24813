#include "search/index_keeper.h"

#include <QTimer>

#include <memory>

namespace tavrin::search {

std::string indexBuildingText(int percent) { return "正在建立检索索引… " + std::to_string(percent) + "%"; }

IndexKeeper::IndexKeeper(QObject *parent)
    : QObject(parent), worker_(this, QStringLiteral("text index"), db::ConnectionWorker::Mode::Every)
{
}

IndexKeeper::~IndexKeeper()
{
    cancel_.store(true); // a running build stops within a thousand books
    worker_.stop();
}

void IndexKeeper::setConnectionSettings(db::ConnectionSettings settings)
{
    worker_.setConnectionSettings(std::move(settings));
}

void IndexKeeper::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

void IndexKeeper::setWorkerProgressHook(std::function<void(std::int64_t, std::int64_t)> hook)
{
    // Read by the worker only while it builds; set before any request.
    workerHook_ = std::move(hook);
}

void IndexKeeper::keep(std::uint64_t epoch)
{
    worker_.post([this, epoch](db::ConnectionWorker::Context &c) { keepOnWorker(c, epoch); });
}

void IndexKeeper::keepOnWorker(db::ConnectionWorker::Context &context, std::uint64_t epoch)
{
    IndexReport report;
    if (cancel_.load()) {
        report.outcome = IndexOutcome::Cancelled;
    } else {
        int shown = -1;
        textindex::BuildControl control;
        control.cancel = &cancel_;
        control.progress = [this, &context, &shown](std::int64_t done, std::int64_t total) {
            if (workerHook_)
                workerHook_(done, total);
            const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
            if (percent == shown)
                return;
            shown = percent;
            context.deliver([this, percent] {
                if (handlers_.building)
                    handlers_.building(percent);
            });
        };
        try {
            // A connection for this request alone: the keeper holds nothing
            // open between requests.
            db::Connection catalogue(context.settings());
            report = makeIndexReady(catalogue, control);
        } catch (const std::exception &e) {
            report.outcome = IndexOutcome::Failed;
            report.error = e.what();
        }
    }
    context.deliver([this, epoch, report] {
        if (report.outcome == IndexOutcome::InUse)
            QTimer::singleShot(retryInterval_, this, [this, epoch] { keep(epoch); });
        if (handlers_.settled)
            handlers_.settled(epoch, report);
    });
}

std::uint64_t IndexKeeper::requests() { return worker_.requests(); }

void IndexKeeper::waitForIdle() { worker_.waitForIdle(); }

} // namespace tavrin::search
