// The main window on a catalogue on the PostgreSQL server, driven offscreen
// as the window figures drive it on a file, beside libpq's C API running the
// window's own statements by hand:
//
//   server-category-click  a click on the level-2 category: its books counted
//                          and its first page read (raw: count, first page)
//   server-page-jump       the page at record 20,000 of that list (raw: the
//                          same 20 rows by offset)

#include "app/book_list_view.h"
#include "app/main_window.h"
#include "bench/figures.h"
#include "bench/recording_ui_port.h"
#include "categories/category_tree_model.h"
#include "core/settings.h"
#include "db/pg_connection.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <libpq-fe.h>

#include <iostream>

namespace tavrin::bench {
namespace {

// One connection of libpq's C API that reads rows with text values.
class RawReader {
public:
    explicit RawReader(const std::string &conninfo) : conn_(PQconnectdb(conninfo.c_str()))
    {
        if (PQstatus(conn_) != CONNECTION_OK)
            throw std::runtime_error(std::string("raw libpq: cannot connect: ") + PQerrorMessage(conn_));
    }
    ~RawReader() { PQfinish(conn_); }
    RawReader(const RawReader &) = delete;
    RawReader &operator=(const RawReader &) = delete;

    // Runs the statement and reads every value of every row; returns the rows.
    int read(const std::string &sql, const std::vector<std::string> &values)
    {
        std::vector<const char *> params;
        for (const std::string &v : values)
            params.push_back(v.c_str());
        PGresult *r = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                                   nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("raw libpq: " + message);
        }
        const int rows = PQntuples(r);
        std::size_t bytes = 0;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < PQnfields(r); ++column)
                bytes += std::string_view(PQgetvalue(r, row, column)).size();
        PQclear(r);
        require(rows == 0 || bytes > 0, "raw libpq: rows without values");
        return rows;
    }

private:
    PGconn *conn_;
};

std::vector<std::string> textValues(const std::vector<db::Value> &params)
{
    std::vector<std::string> out;
    for (const db::Value &v : params)
        out.push_back(std::get<std::string>(v));
    return out;
}

} // namespace

void runServerWindowFigures(const BenchContext &context, const std::string &conninfo, Report &report)
{
    const RunPlan &plan = context.plan;
    RecordingUiPort ui;
    Settings settings = Settings::load(context.directory);
    settings.logDirectory = context.directory / "logs";
    settings.catalogue = conninfo;
    SelectionCounter counter;
    TForm1 form(ui, context.directory, settings, counter);
    const bool started = form.FormCreate();
    require(started, "the main window did not start on the server catalogue: " +
                         (ui.shown.empty() ? std::string("(no message)") : ui.shown.front().toStdString()));
    require(form.presenter().followsOtherDesks(), "the main window does not follow the other desks");
    form.show();
    QCoreApplication::processEvents();
    const auto settle = [&] {
        form.waitForCounts();
        QCoreApplication::processEvents();
    };
    const auto quiet = [&](const std::string &figure) {
        require(ui.shown.empty(), figure + ": the window said " + (ui.shown.empty() ? "" : ui.shown.front().toStdString()));
    };

    const CategoryTreeModel &model = *form.treeModel();
    const QModelIndex collectionNode = findIndex(model, {}, [](const TreeNode &n) {
        return n.record.level() == "1" && n.record.tableName() == kLargeCollection;
    });
    const QModelIndex level2Node =
        findIndex(model, collectionNode, [](const TreeNode &n) { return n.record.classNo() == kLevel2Class; });
    require(level2Node.isValid(), "the window's tree lacks the level-2 category of the figures");

    // The window's list statement, as the server reads it.
    form.VirtualStringTreeChange(level2Node);
    settle();
    const db::Statement list = form.presenter().pager().CurrentListSql;
    const std::string listSql = pg::serverStatementText(list.sql);
    const std::vector<std::string> values = textValues(list.params);
    const int records = form.presenter().pager().recordCount();
    RawReader raw(conninfo);

    const PairedTimes click = measurePaired(
        plan, [&] { form.VirtualStringTreeChange(level2Node); },
        [&] {
            raw.read("select count(*) from (" + listSql + ") as listed", values);
            raw.read(listSql + " limit " + std::to_string(kPageSize), values);
        },
        settle);
    quiet("server-category-click");
    require(form.ListView->topLevelItemCount() == std::min(kPageSize, records),
            "server-category-click: the window does not show the category's first page");
    std::cerr << "  " << kLargeCollection << " " << kLevel2Class << ": " << records << " books" << std::endl;
    report.add({"server-category-click", median(click.ours), median(click.raw)});

    const int far = std::min(kFarRecord, std::max(0, (records - 1) / kPageSize * kPageSize));
    const int farPage = far / kPageSize + 1;
    form.Edit9->setText(QString::number(farPage));
    const PairedTimes jump = measurePaired(
        plan, [&] { form.BitBtnJumpClick(); },
        [&] {
            raw.read(listSql + " limit " + std::to_string(kPageSize) + " offset " + std::to_string(far), values);
        },
        [&] {
            require(form.presenter().pager().CurrentPage == farPage,
                    "server-page-jump: the window is not on the page asked for");
            QCoreApplication::processEvents();
        });
    quiet("server-page-jump");
    report.add({"server-page-jump", median(jump.ours), median(jump.raw)});
}

} // namespace tavrin::bench
