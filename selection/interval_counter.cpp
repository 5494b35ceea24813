#include "selection/interval_counter.h"
#include "catalogue/table_names.h"

#include <optional>

namespace tavrin {

db::Statement yearCountStatement(const CategoryScope &scope, db::Engine engine)
{
    const Condition where = scopeCondition(scope, engine);
    return db::Statement("select 出版日期范围 as year, count(*) as books from " + quoteTable(scope.table) + " " +
                             whereClause(where) + " group by 出版日期范围",
                         where.params);
}

IntervalCount countIntervals(db::Connection &catalogue, const IntervalCountRequest &request)
{
    IntervalCount result;
    result.generation = request.generation;
    result.scope = request.scope;
    result.counts.assign(request.intervals.size(), 0);

    db::Query query(catalogue);
    query.setStatement(yearCountStatement(request.scope, catalogue.engine()));
    query.open();
    for (; !query.eof(); query.next()) {
        const long long books = query.integer("books");
        result.total += books;
        if (query.isNull("year"))
            continue; // a book without a year is in no interval
        const long long year = query.integer("year");
        for (std::size_t i = 0; i < request.intervals.size(); ++i)
            if (intervalContains(request.intervals[i], year))
                result.counts[i] += books;
    }

    query.setStatement(db::Statement("select 分类名称 from 分类表 where 分类号 = ?", {request.scope.classNo}));
    query.open();
    if (query.recordCount() > 0)
        result.categoryName = query.text("分类名称");
    return result;
}

namespace {

void checkpointOn(db::ConnectionWorker::Context &context)
{
    try {
        context.connection().checkpoint();
    } catch (const std::exception &) {
        // The next commit or checkpoint tries again.
    }
}

} // namespace

IntervalCounter::IntervalCounter(QObject *parent, CountFunction count)
    : QObject(parent), count_(std::move(count)), worker_(this, QStringLiteral("interval count"))
{
}

IntervalCounter::~IntervalCounter() { worker_.stop(); }

void IntervalCounter::setConnectionSettings(db::ConnectionSettings settings)
{
    worker_.setConnectionSettings(std::move(settings));
}

void IntervalCounter::setResultHandler(std::function<void(const IntervalCount &)> handler)
{
    handler_ = std::move(handler);
}

void IntervalCounter::invalidate() { worker_.invalidate(); }

std::uint64_t IntervalCounter::start(CategoryScope scope, std::vector<IntervalItem> intervals)
{
    return worker_.post(
        [this, scope = std::move(scope), intervals = std::move(intervals)](db::ConnectionWorker::Context &c) {
            std::optional<IntervalCount> result;
            try {
                result = count_(c.connection(), IntervalCountRequest{c.generation(), scope, intervals});
            } catch (const std::exception &) {
                // A count that fails leaves the window as it was.
                return;
            }
            checkpointOn(c);
            // Only the latest count may reach the window.
            c.deliverIfLatest([this, r = std::move(*result)] {
                if (handler_)
                    handler_(r);
            });
        });
}

void IntervalCounter::checkpoint() { worker_.performInBackground([](db::ConnectionWorker::Context &c) { checkpointOn(c); }); }

void IntervalCounter::closeConnection() { worker_.closeConnection(); }

void IntervalCounter::waitForIdle() { worker_.waitForIdle(); }

} // namespace tavrin
