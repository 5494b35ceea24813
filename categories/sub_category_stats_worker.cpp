#include "categories/sub_category_stats_worker.h"

#include <memory>

namespace tavrin {

SubCategoryStatsWorker::SubCategoryStatsWorker(Logs logs, QObject *parent)
    : QObject(parent), logs_(std::move(logs)), worker_(this, QStringLiteral("sub-category statistics"))
{
}

SubCategoryStatsWorker::~SubCategoryStatsWorker() { worker_.stop(); }

void SubCategoryStatsWorker::setConnectionSettings(db::ConnectionSettings settings)
{
    worker_.setConnectionSettings(std::move(settings));
}

void SubCategoryStatsWorker::setResultHandler(std::function<void(std::uint64_t, const StatsResult &)> handler)
{
    handler_ = std::move(handler);
}

std::uint64_t SubCategoryStatsWorker::start(StatsRequest request)
{
    return worker_.post([this, request = std::move(request)](db::ConnectionWorker::Context &c) {
        // The connection stays open between counts; the count opens it (and
        // logs a failure to) itself.
        StatsResult result = SearchChild(c.connection(), request, logs_);
        // The handler is told the generation: the window drops a stale count.
        c.deliver([this, generation = c.generation(), result = std::move(result)] {
            if (handler_)
                handler_(generation, result);
        });
    });
}

void SubCategoryStatsWorker::waitForIdle() { worker_.waitForIdle(); }

} // namespace tavrin
