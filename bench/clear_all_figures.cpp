// Clearing all selections, as the main window's presenter runs it on its
// worker, beside raw SQLite releasing the same books collection by
// collection with the flags.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"

#include "presenter/main_presenter.h"

#include <QCoreApplication>

#include <iostream>

namespace tavrin::bench {
namespace {

// The collections of the figure, 2,000 selected books each.
const char *const kClearCollections[] = {"工业技术图书馆", "文学图书馆", "经济图书馆", "艺术图书馆", "医药卫生图书馆"};
constexpr std::int64_t kBooksPerCollection = 2000;

} // namespace

void runClearAllFigures(const BenchContext &context, Report &report)
{
    RawDatabase raw(context.catalogue);
    const CollectionFlagsSnapshot flags = snapshotFlags(raw);
    RawStatement rawFlag = raw.prepare(flagUpdateSql());
    const auto selectBooks = [&] {
        raw.transaction([&] {
            for (const char *table : kClearCollections) {
                raw.prepare("update " + quoteName(table) + " set 选中标志 = '1' where rowid in (select rowid from " +
                            quoteName(table) + " order by rowid limit ?)")
                    .bind({kBooksPerCollection})
                    .run();
                rawFlag.bind({std::string(table)}).run();
            }
        });
    };
    std::vector<RawStatement> rawRelease;
    for (const char *table : kClearCollections)
        rawRelease.push_back(raw.prepare("update " + quoteName(table) + " set 选中标志 = '0' where 选中标志 = '1'"));
    RawStatement rawResetFlag = raw.prepare("update 图书馆表 set 选择标志 = '0' where 图书馆代码 = ?");

    SelectionCounter counter;
    MainPresenter presenter(counter);
    presenter.setLogs(Logs(context.directory / "logs"));
    presenter.openCatalogue(catalogueDatabase(context.catalogue, context.password));
    QString failed = QStringLiteral("not run");
    QObject::connect(&presenter, &MainPresenter::selectionsCleared, [&](const QString &tables) { failed = tables; });

    selectBooks();
    const std::int64_t selected = selectedBooks(raw);
    const auto reselect = [&] {
        require(selectedBooks(raw) == 0, "clear-all: books stayed selected");
        selectBooks();
    };
    const std::vector<double> ours = measure(
        context.plan,
        [&] {
            presenter.clearAllSelections();
            presenter.waitForClearing();
            require(failed.isEmpty() && counter.value() == 0, "clear-all: the clearing did not end well");
        },
        reselect);
    const std::vector<double> rawTimes = measure(
        context.plan,
        [&] {
            for (std::size_t i = 0; i < rawRelease.size(); ++i)
                raw.transaction([&] {
                    rawRelease[i].run();
                    rawResetFlag.bind({std::string(kClearCollections[i])}).run();
                });
        },
        reselect);
    std::cerr << "  clear-all: " << selected << " selected books in " << std::size(kClearCollections)
              << " collections" << std::endl;
    raw.transaction([&] {
        for (RawStatement &release : rawRelease)
            release.run();
    });
    restoreFlags(raw, flags);
    require(selectedBooks(raw) == 0, "clear-all: books stayed selected");
    report.add({"clear-all", median(ours), median(rawTimes)});
}

} // namespace tavrin::bench
