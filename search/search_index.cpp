#include "search/search_index.h"

#include "textindex/server_grams.h"

namespace tavrin::search {

namespace ti = textindex;

namespace {

IndexReport serverIndexReport(db::Connection &catalogue)
{
    IndexReport report;
    try {
        report.found = ti::serverGramState(catalogue);
        if (report.found == ti::IndexState::Ready) {
            report.outcome = IndexOutcome::Ready;
            report.marks.emplace(); // nothing to compare: the server keeps its grams with the books
        } else {
            report.error = "the catalogue's gram index on the server is missing or incomplete; "
                           "tavrin-catalogue search-index makes it";
        }
    } catch (const db::DbError &e) {
        report.error = e.what();
    }
    return report;
}

} // namespace

IndexReport makeIndexReady(db::Connection &catalogue, const ti::BuildControl &control)
{
    if (catalogue.engine() == db::Engine::Postgres)
        return serverIndexReport(catalogue);
    IndexReport report;
    try {
        try {
            ti::installChangeMarks(catalogue);
        } catch (const db::DbError &) {
            // A catalogue that cannot be written: the index may still serve
            // those who check it in their own transaction.
        }
        report.found = ti::checkIndex(catalogue, &report.marks);
        if (report.found == ti::IndexState::Ready) {
            report.outcome = IndexOutcome::Ready;
            return report;
        }
        switch (ti::buildIndex(catalogue, control, &report.marks)) {
        case ti::BuildResult::Built:
            report.built = true;
            report.outcome = IndexOutcome::Ready;
            break;
        case ti::BuildResult::InUse:
            report.outcome = IndexOutcome::InUse;
            break;
        case ti::BuildResult::Cancelled:
            report.outcome = IndexOutcome::Cancelled;
            break;
        }
    } catch (const db::DbError &e) {
        report.outcome = IndexOutcome::Failed;
        report.error = e.what();
    }
    return report;
}

SearchSnapshot::SearchSnapshot(db::Connection &connection) : connection_(connection)
{
    if (connection_.engine() == db::Engine::Postgres) {
        // The search takes a snapshot of its own, in which it reads the gram
        // index's state again.
        try {
            state_ = ti::serverGramState(connection_);
        } catch (const db::DbError &) {
        }
        return;
    }
    // Attaching and detaching are refused inside a transaction. An index
    // that cannot be attached or read leaves the searches to the scan.
    bool attached = false;
    try {
        attached = ti::attachIndex(connection_);
    } catch (const db::DbError &) {
    }
    connection_.executeScript("BEGIN");
    if (!attached)
        return;
    try {
        try {
            state_ = ti::checkIndex(connection_);
        } catch (const db::DbError &) {
            state_ = ti::IndexState::Stale;
        }
        if (state_ != ti::IndexState::Ready) {
            connection_.executeScript("ROLLBACK");
            ti::detachIndex(connection_);
            connection_.executeScript("BEGIN");
        }
    } catch (...) {
        end();
        throw;
    }
}

SearchSnapshot::~SearchSnapshot() { end(); }

void SearchSnapshot::end()
{
    try {
        if (connection_.inTransaction())
            connection_.executeScript("ROLLBACK");
    } catch (const db::DbError &) {
        // The transaction ends with the connection.
    }
}

} // namespace tavrin::search
