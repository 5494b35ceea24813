#include "db/table_upkeep.h"

#include "db/db_error.h"

namespace tavrin::db {

TableUpkeep::TableUpkeep(const ConnectionSettings &settings, std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent), enabled_(settings.engine == Engine::Postgres),
      worker_(this, QStringLiteral("table upkeep"), ConnectionWorker::Mode::Every)
{
    worker_.setConnectionSettings(settings);
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, &TableUpkeep::startGathered);
}

TableUpkeep::~TableUpkeep() { worker_.stop(); }

void TableUpkeep::rowsChanged(const std::string &quotedTable, std::int64_t rows)
{
    if (!enabled_ || rows < kRowsWorthUpkeep)
        return;
    waiting_.insert(quotedTable);
    timer_.start(); // again: the run of changes goes on
}

void TableUpkeep::finishNow()
{
    timer_.stop();
    startGathered();
    worker_.waitForIdle();
}

void TableUpkeep::startGathered()
{
    for (const std::string &table : waiting_)
        worker_.post([this, table](ConnectionWorker::Context &context) {
            try {
                context.connection().execute(Statement("vacuum " + table));
                ++vacuumed_;
            } catch (const DbError &) {
                // Not the table's owner, or the server went away: the
                // server's own vacuuming does it later.
            }
        });
    waiting_.clear();
}

} // namespace tavrin::db
