#pragma once
// The main window on a small real catalogue, shown offscreen.

#include "app/category_tree_view.h"
#include "app/main_window.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/scripted_ui_port.h"

#include <gtest/gtest.h>

#include <QModelIndex>
#include <memory>

class QTreeWidgetItem;

namespace tavrin::test {

inline constexpr const char *kLiterature = "文学图书馆"; // class prefix I1

class WindowTest : public ::testing::Test {
protected:
    TestCatalogue cat;
    ScriptedUiPort ui;
    SelectionCounter counter;
    std::unique_ptr<TForm1> form;
    // The engine the window's catalogue is on: the file as built, or, for
    // the server, the built file pushed to a database of its own when the
    // window opens.
    db::Engine engine = db::Engine::Sqlite;
    std::optional<EngineCatalogue> onEngine;

    // The categories of 文学图书馆: I11 with the leaves I111 and I112, the
    // leaf I12, and the leaf I1I12 whose class number holds I12.
    void addLiteratureCategories();
    // n books of a class with distinct years (newest first: the first added
    // is the oldest), book numbers from the fixture.
    void addBooksByYear(const std::string &classNo, int n, int firstYear = 1950, const std::string &flag = "0");
    // Writes the tree and opens the window; false when start-up failed.
    bool open();
    // The settings the windows open with: logs in the catalogue's directory,
    // and on the server the catalogue as built so far pushed, once, to a
    // database of its own.
    Settings windowSettings();
    // The catalogue the window works on (the file, or the server's copy).
    db::Connection &catalogue() { return onEngine ? onEngine->connection() : cat.connection(); }
    long long count(const std::string &sql) { return onEngine ? onEngine->count(sql) : cat.count(sql); }
    std::string flagOf(const std::string &table, const std::string &bookNumber)
    {
        return onEngine ? onEngine->flagOf(table, bookNumber) : cat.flagOf(table, bookNumber);
    }
    std::string collectionFlag(const std::string &table)
    {
        return onEngine ? onEngine->collectionFlag(table) : cat.collectionFlag(table);
    }
    QModelIndex node(const std::string &classNo, const std::string &level = {}) const;
    // Clicks a category and waits for its interval count.
    void choose(const std::string &classNo, const std::string &level = {});
    std::vector<std::string> shownBookNumbers() const;
    QTreeWidgetItem *row(const std::string &bookNumber) const;
    void clickBox(QTreeWidgetItem *item);
    void clickText(QTreeWidgetItem *item);
    std::string pageText() const;
    std::string label() const;
};

// A window fixture run once per engine (the test's parameter); the server's
// runs are skipped without a server.
template <class Fixture>
class OnEachEngine : public Fixture, public ::testing::WithParamInterface<db::Engine> {
protected:
    void SetUp() override
    {
        this->engine = this->GetParam();
        if (this->engine == db::Engine::Postgres)
            SKIP_WITHOUT_SERVER();
    }
};

// The window tests that run once per engine.
class EngineWindowTest : public OnEachEngine<WindowTest> {};

} // namespace tavrin::test
