#pragma once
// Keeps a server's tables quick to read after many of their rows changed.
//
// The server reads a category's list from an index alone only on pages it
// knows to be visible to everyone (its visibility map). A changed row clears
// its page's mark, and a leftover index entry stays, until the table is
// vacuumed; a list over such pages visits every one of them, which makes a
// category of tens of thousands of books several times slower to open.
// The server's own vacuuming comes a minute or more later. A table named
// here is vacuumed a moment after the last change named (changes come in
// runs: a category, then its release), on a connection and thread of its
// own, so that nobody waits for it.
//
// On a SQLite file nothing is done.

#include "db/connection_settings.h"
#include "db/connection_worker.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace tavrin::db {

class TableUpkeep : public QObject {
    Q_OBJECT
public:
    // A write of at least this many rows asks for upkeep; fewer are left to
    // the server's own vacuuming.
    static constexpr std::int64_t kRowsWorthUpkeep = 1000;

    TableUpkeep(const ConnectionSettings &settings, std::chrono::milliseconds delay = std::chrono::seconds(1),
                QObject *parent = nullptr);
    ~TableUpkeep() override;

    // rows rows of the table changed; quotedTable is a quoted name of a
    // known table (quoteIdentifier after the caller's check).
    void rowsChanged(const std::string &quotedTable, std::int64_t rows);
    // Vacuums what waits now and returns when it is done.
    void finishNow();
    // The vacuums run so far without an error.
    int tablesVacuumed() const { return vacuumed_; }

private:
    void startGathered();

    bool enabled_;
    QTimer timer_;
    std::set<std::string> waiting_;
    std::atomic<int> vacuumed_{0};
    ConnectionWorker worker_;
};

} // namespace tavrin::db
