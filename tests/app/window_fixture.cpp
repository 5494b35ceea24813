/*
 * Sets up the window tests: categories and books go into a TestCatalogue first, then open writes
 * the tree and builds TForm1 with the settings from windowSettings, and the remaining helpers find
 * tree nodes, click list rows and read the form's texts. form stays null until open runs, so every
 * helper that reads or clicks the window needs open first. On Postgres the catalogue is copied
 * once into its own database, at the first windowSettings call, and kept in onEngine.
 */
#include "tests/app/window_fixture.h"

#include "app/book_list_view.h"
#include "categories/category_tree_model.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace tavrin::test {

void WindowTest::addLiteratureCategories()
{
    cat.addCategory(kLiterature, "I1", "文学", "1", "");
    cat.addCategory(kLiterature, "I11", "中国文学", "2", "I1");
    cat.addCategory(kLiterature, "I111", "诗歌", "3", "I11");
    cat.addCategory(kLiterature, "I112", "小说", "3", "I11");
    cat.addCategory(kLiterature, "I12", "外国文学", "2", "I1");
    cat.addCategory(kLiterature, "I1I12", "外国文学评论", "2", "I1");
}

void WindowTest::addBooksByYear(const std::string &classNo, int n, int firstYear, const std::string &flag)
{
    // Each book gets its own year, firstYear + i: n = 3 from 1950 gives 1950, 1951 and 1952, one
    // addBooks call each.
    for (int i = 0; i < n; ++i)
        cat.addBooks(kLiterature, classNo, 1, firstYear + i, flag);
}

bool WindowTest::open()
{
    // The tree is written before the form is built, so the window opens on the categories added so
    // far.
    cat.writeTree();
    form = std::make_unique<TForm1>(ui, cat.directory(), windowSettings(), counter);
    // When FormCreate fails, form stays allocated but is never shown.
    if (!form->FormCreate())
        return false;
    form->show();
    return true;
}

Settings WindowTest::windowSettings()
{
    // For SQLite the catalogue field stays empty and only the log directory is set.
    Settings settings{"", cat.directory() / "logs"};
    if (engine == db::Engine::Postgres) {
        // The emplace happens only once, so later calls reuse the same database and miss books
        // added after the first call.
        if (!onEngine)
            onEngine.emplace(cat, engine);
        settings.catalogue = onEngine->conninfo();
    }
    return settings;
}

QModelIndex WindowTest::node(const std::string &classNo, const std::string &level) const
{
    const CategoryTreeModel *model = form->treeModel();
    // Searches with an explicit stack from the invisible root and checks every row of a parent
    // before descending. The first node whose class number matches wins, and any level matches
    // when level is empty.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            const TreeNode *n = model->node(i);
            if (n->record.classNo() == classNo && (level.empty() || n->record.level() == level))
                return i;
            pending.push_back(i);
        }
    }
    // This is a non-fatal failure: the test goes on with an invalid index.
    ADD_FAILURE() << "no node " << classNo;
    return {};
}

void WindowTest::choose(const std::string &classNo, const std::string &level)
{
    form->VirtualStringTree->setCurrentIndex(node(classNo, level));
    form->waitForCounts();
}

std::vector<std::string> WindowTest::shownBookNumbers() const
{
    std::vector<std::string> out;
    for (const BookRow &r : form->ListView->rows())
        out.push_back(r.bookNumber);
    return out;
}

QTreeWidgetItem *WindowTest::row(const std::string &bookNumber) const
{
    // The search uses column 2, the book number column, with an exact match; the first item is
    // returned when several match.
    const auto items = form->ListView->findItems(QString::fromStdString(bookNumber), Qt::MatchExactly, 2);
    return items.isEmpty() ? nullptr : items.first();
}

void WindowTest::clickBox(QTreeWidgetItem *item)
{
    // The click lands at the centre of the item's checkbox, in viewport coordinates.
    QTest::mouseClick(form->ListView->viewport(), Qt::LeftButton, {}, form->ListView->checkBoxRect(item).center());
}

void WindowTest::clickText(QTreeWidgetItem *item)
{
    QTest::mouseClick(form->ListView->viewport(), Qt::LeftButton, {},
                      form->ListView->visualItemRect(item).center());
}

std::string WindowTest::pageText() const { return form->Edit2->text().toStdString(); }

std::string WindowTest::label() const { return form->Label3->text().toStdString(); }

} // namespace tavrin::test
