#include "search/search_runner.h"

#include "catalogue/collections.h"
#include "textindex/server_grams.h"
#include "textindex/text_index.h"
#include "search/result_order.h"

#include <memory>

namespace tavrin::search {

namespace {

// As the window's own connection: folding the log is a backstop only.
constexpr int kWriterAutoCheckpointPages = 20000;

} // namespace

SearchRunner::SearchRunner(QObject *parent)
    : QObject(parent), worker_(this, QStringLiteral("search"), db::ConnectionWorker::Mode::Every),
      writer_(this, QStringLiteral("search writes"), db::ConnectionWorker::Mode::Every)
{
    // The row reader is made on the search worker's connection.
    worker_.setConnectionHooks(nullptr, [this] { reader_.reset(); });
    // The writer's commits leave folding the write-ahead log to checkpoint(),
    // which the window asks for once a bulk selection has ended.
    writer_.setConnectionHooks([](db::Connection &c) { c.setAutoCheckpoint(kWriterAutoCheckpointPages); }, nullptr);
}

SearchRunner::~SearchRunner()
{
    latest_.store(UINT64_MAX); // a running search stops at its next collection
    worker_.stop();
    // A bulk selection under way is written to its end first.
    writer_.stop();
}

void SearchRunner::setConnectionSettings(db::ConnectionSettings settings)
{
    worker_.setConnectionSettings(settings);
    worker_.perform([this](Context &) {
        // Another catalogue: its index is not known to be ready.
        wantIndex_ = false;
        marks_.reset();
        indexInUse_.store(false);
    });
    writer_.setConnectionSettings(std::move(settings));
}

void SearchRunner::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

void SearchRunner::setBulkHandlers(BulkHandlers handlers) { bulkHandlers_ = std::move(handlers); }

void SearchRunner::supersede(std::uint64_t generation)
{
    std::uint64_t current = latest_.load();
    while (current < generation && !latest_.compare_exchange_weak(current, generation)) {
    }
}

void SearchRunner::useIndex(bool use) { setIndexOnWorker(use, std::nullopt); }

void SearchRunner::useIndex(const textindex::ChangeMarks &marks) { setIndexOnWorker(true, marks); }

void SearchRunner::setIndexOnWorker(bool use, std::optional<textindex::ChangeMarks> marks)
{
    worker_.perform([this, use, marks = std::move(marks)](Context &c) {
        wantIndex_ = use;
        marks_ = marks;
        indexInUse_.store(settleIndex(c));
    });
}

bool SearchRunner::settleIndex(Context &context)
{
    try {
        db::Connection &c = context.connection();
        // A server's gram index is part of its database: nothing to attach,
        // and its searches use it wherever it keeps a collection.
        if (c.engine() == db::Engine::Postgres)
            return wantIndex_ && textindex::serverGramState(c) == textindex::IndexState::Ready;
        if (wantIndex_ && textindex::attachIndex(c)) {
            if (!marks_) {
                // Not told under which marks the index holds: found out
                // here, the check and the marks in one snapshot.
                if (textindex::checkIndex(c, &marks_) != textindex::IndexState::Ready)
                    marks_.reset();
            }
            if (marks_)
                return true;
        }
        marks_.reset();
        textindex::detachIndex(c);
        return false;
    } catch (const std::exception &) {
        // No usable index (or no catalogue): searches scan.
        marks_.reset();
        try {
            if (context.hasConnection())
                textindex::detachIndex(context.connection());
        } catch (const std::exception &) {
            // Searches detach it before they run.
        }
        return false;
    }
}

ResultRowReader &SearchRunner::rowReader(Context &context)
{
    if (!reader_)
        reader_ = std::make_unique<ResultRowReader>(context.connection());
    return *reader_;
}

void SearchRunner::afterRequests(std::function<void()> call)
{
    worker_.perform([call = std::move(call)](Context &c) { c.deliver(call); });
}

void SearchRunner::writeAll(BulkRequest request)
{
    writer_.perform([this, request = std::move(request)](Context &c) { writeOnWorker(c, request); });
}

void SearchRunner::writeOnWorker(Context &context, const BulkRequest &request)
{
    const std::uint64_t generation = request.generation;
    for (std::size_t i = 0; i < request.collections.size(); ++i) {
        BulkStep step;
        const auto table = collectionTable(request.collections[i].collection);
        context.deliver([this, generation, t = std::string(table.value_or(""))] {
            if (bulkHandlers_.writing)
                bulkHandlers_.writing(generation, t);
        });
        try {
            step = writeBulkCollection(context.connection(), request, i);
        } catch (const std::exception &) {
            // No connection: the collection was not written.
            step = {generation, request.select, std::string(table.value_or("")), request.collections[i].begin,
                    request.collections[i].end, 0, false, {}};
        }
        context.deliver([this, s = std::make_shared<BulkStep>(std::move(step))] {
            if (bulkHandlers_.written)
                bulkHandlers_.written(std::move(*s));
        });
    }
    context.deliver([this, generation] {
        if (bulkHandlers_.finished)
            bulkHandlers_.finished(generation);
    });
}

void SearchRunner::start(SearchRequest request)
{
    supersede(request.generation);
    worker_.perform([this, request = std::move(request)](Context &c) { runOnWorker(c, request); });
}

void SearchRunner::runOnWorker(Context &context, const SearchRequest &request)
{
    const std::uint64_t generation = request.generation;
    const auto keepGoing = [this, &context, generation](const std::string &table) {
        if (latest_.load() > generation)
            return false; // a newer search has started
        context.deliver([this, generation, table] {
            if (handlers_.progress)
                handlers_.progress(generation, table);
        });
        return true;
    };
    const auto onBatch = [this, &context](SearchBatch &&batch) {
        context.deliver([this, b = std::make_shared<SearchBatch>(std::move(batch))] {
            if (handlers_.batch)
                handlers_.batch(std::move(*b));
        });
    };
    try {
        db::Connection &catalogue = context.connection();
        // Without its marks an attached index is not to be trusted.
        if (!marks_ && textindex::hasIndex(catalogue))
            textindex::detachIndex(catalogue);
        runSearch(catalogue, request.condition, generation, keepGoing, onBatch, marks_ ? &*marks_ : nullptr);
    } catch (const std::exception &) {
        // A scope outside the fixed list: nothing is searched.
    }
    context.deliver([this, generation] {
        if (handlers_.finished)
            handlers_.finished(generation);
    });
}

void SearchRunner::sort(SortRequest request)
{
    latestSort_.store(request.token);
    worker_.perform([this, request = std::move(request)](Context &c) { sortOnWorker(c, request); });
}

void SearchRunner::sortOnWorker(Context &context, const SortRequest &request)
{
    if (request.token < latestSort_.load())
        return; // a newer sort was asked for meanwhile
    auto result = std::make_shared<SortResult>(SortResult{request.token, request.generation, {}});
    // A newer sort or search makes this one pointless: it stops.
    const std::uint64_t searches = latest_.load();
    const auto keepGoing = [this, &request, searches] {
        return latestSort_.load() <= request.token && latest_.load() <= searches;
    };
    try {
        result->order = sortedOrder(rowReader(context), request.rows, request.column, keepGoing);
    } catch (const std::exception &) {
        // The rows cannot be read now: the list keeps its order.
    }
    context.deliver([this, result] {
        if (handlers_.sorted)
            handlers_.sorted(std::move(*result));
    });
}

void SearchRunner::checkpoint()
{
    worker_.performInBackground([](Context &c) {
        try {
            c.connection().checkpoint();
        } catch (const std::exception &) {
            // The next checkpoint or the window's own commits try again.
        }
    });
}

std::uint64_t SearchRunner::requests() { return worker_.requests() + writer_.requests(); }

void SearchRunner::waitForIdle()
{
    worker_.waitForIdle();
    writer_.waitForIdle();
}

} // namespace tavrin::search
