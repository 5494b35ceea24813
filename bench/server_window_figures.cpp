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
#include "bench/raw_libpq.h"
#include "bench/recording_ui_port.h"
#include "categories/category_tree_model.h"
#include "core/settings.h"
#include "db/pg_connection.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <iostream>

namespace tavrin::bench {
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
    RawServer raw(conninfo);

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
