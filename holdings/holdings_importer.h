#pragma once
// The import of holdings off the window thread: one worker thread runs the
// job (holdings_import.h) with its own catalogue connection and hands the
// collection it has reached and the outcome back to the thread that owns
// this object, each with a queued call, so that the window keeps painting
// and shows the progress. An import is never cut off halfway: destroying the
// importer waits for a running one to end.

#include "holdings/holdings_import.h"

#include "db/connection_worker.h"

#include <QObject>

#include <functional>

namespace tavrin::holdings {

class HoldingsImporter : public QObject {
    Q_OBJECT
public:
    explicit HoldingsImporter(QObject *parent = nullptr);
    ~HoldingsImporter() override;

    // Both called on this object's thread: with the table of each collection
    // as the import reaches it, and with the outcome at the end.
    void setProgressHandler(std::function<void(const std::string &table)> handler);
    void setResultHandler(std::function<void(const HoldingsImportOutcome &)> handler);

    // Starts an import; false, and nothing starts, while one is running (an
    // import is never superseded: a second one waits for the user).
    bool start(db::ConnectionSettings catalogue, std::filesystem::path holdings);
    // From start() until the outcome has been handed over.
    bool isRunning() const { return running_; }
    // Blocks until the worker has finished; the outcome is delivered by the
    // event loop (tests and shutdown).
    void waitForIdle();

private:
    class Progress;

    std::function<void(const std::string &)> progressHandler_;
    std::function<void(const HoldingsImportOutcome &)> resultHandler_;
    bool running_ = false;
    // The import opens its own connections from the settings it is given.
    db::ConnectionWorker worker_; // last: stopped before the rest goes
};

} // namespace tavrin::holdings
