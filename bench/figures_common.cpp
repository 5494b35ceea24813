#include "bench/figures.h"

#include "categories/category_tree_model.h"

extern char **environ;
#include "selection/interval_counter.h"

#include "catalogue/collections.h"
#include "categories/tree_file.h"
#include "selection/years.h"
#include "tools/demo_generator.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace tavrin::bench {
namespace {

const TreeNode *findNode(const std::vector<TreeNode> &nodes, const std::function<bool(const TreeNode &)> &match)
{
    for (const TreeNode &node : nodes) {
        if (match(node))
            return &node;
        if (const TreeNode *found = findNode(node.children, match))
            return found;
    }
    return nullptr;
}

CategoryScope scopeOf(const TreeNode &node)
{
    return {node.record.tableName(), node.record.classNo(), node.record.level(),
            static_cast<int>(node.children.size())};
}

} // namespace

void require(bool condition, const std::string &what)
{
    if (!condition)
        throw std::runtime_error(what);
}

pid_t spawnSelf(const std::vector<std::string> &arguments)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char *> argv{const_cast<char *>(self.c_str())};
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + self);
    return pid;
}

ChildUsage runSelfChild(const std::vector<std::string> &arguments, const std::string &what)
{
    const pid_t pid = spawnSelf(arguments);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("lost the " + what + " child");
    require(WIFEXITED(status) && WEXITSTATUS(status) == 0, what + ": the child process failed");
    const auto ms = [](const timeval &t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    return {static_cast<double>(usage.ru_maxrss) / 1024.0, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

void findScopes(BenchContext &context)
{
    const std::vector<TreeNode> tree = readTreeFile(context.directory / kTreeFileName);
    const TreeNode *collection = findNode(tree, [](const TreeNode &n) {
        return n.record.level() == "1" && n.record.tableName() == kLargeCollection;
    });
    require(collection != nullptr, std::string("the tree has no collection ") + kLargeCollection);
    const TreeNode *level2 = findNode(collection->children,
                                      [](const TreeNode &n) { return n.record.classNo() == kLevel2Class; });
    const TreeNode *leaf =
        findNode(collection->children, [](const TreeNode &n) { return n.record.classNo() == kLeafClass; });
    require(level2 && !level2->children.empty(), std::string("the tree has no category ") + kLevel2Class +
                                                     " with sub-categories");
    require(leaf && leaf->children.empty(), std::string("the tree has no leaf category ") + kLeafClass);
    context.level2 = scopeOf(*level2);
    context.leaf = scopeOf(*leaf);
}

RowsRead readRows(db::Query &query, int count)
{
    RowsRead read;
    const std::vector<std::string> columns = query.columnNames();
    for (int i = 0; i < count && !query.eof(); ++i) {
        ++read.rows;
        for (const std::string &column : columns)
            read.bytes += static_cast<std::int64_t>(query.text(column).size());
        query.next();
    }
    return read;
}

std::string countSql(const CategoryScope &scope)
{
    return "select count(*) from " + quoteName(scope.table) + " " + whereClause(scopeCondition(scope, db::Engine::Sqlite));
}

std::string pageSql(const db::Statement &list, int offset)
{
    std::string sql = list.sql + " limit " + std::to_string(kPageSize);
    if (offset > 0)
        sql += " offset " + std::to_string(offset);
    return sql;
}

std::vector<RawValue> rawValues(const std::vector<db::Value> &values)
{
    std::vector<RawValue> out;
    for (const db::Value &value : values) {
        if (const auto *text = std::get_if<std::string>(&value))
            out.emplace_back(*text);
        else
            out.emplace_back(std::get<std::int64_t>(value));
    }
    return out;
}

std::string intervalCountSql(const CategoryScope &scope) { return yearCountStatement(scope, db::Engine::Sqlite).sql; }

std::int64_t rawIntervalCounts(RawStatement &grouped, const std::vector<RawValue> &values,
                               const std::vector<IntervalItem> &intervals, std::vector<std::int64_t> *counts)
{
    counts->assign(intervals.size(), 0);
    std::int64_t total = 0;
    for (const auto &[year, books] : grouped.bind(values).numberPairs()) {
        total += books;
        if (!year)
            continue;
        for (std::size_t i = 0; i < intervals.size(); ++i)
            if (intervalContains(intervals[i], *year))
                (*counts)[i] += books;
    }
    return total;
}

std::vector<IntervalItem> defaultIntervalItems() { return intervalItems(defaultIntervals()).items; }

std::string bookUpdateSql(const std::string &table, bool select)
{
    return "update " + quoteName(table) +
           (select ? " set 选中标志 = '1' where KX号 = ? and 分类号 = ? and (选中标志 is null or 选中标志 <> '1')"
                   : " set 选中标志 = '0' where KX号 = ? and 分类号 = ? and 选中标志 = '1'");
}

std::string scopeUpdateSql(const CategoryScope &scope, bool select)
{
    Condition where = scopeCondition(scope, db::Engine::Sqlite);
    where.andAlso(select ? Condition{"(选中标志 is null or 选中标志 <> '1')", {}} : Condition{"选中标志 = '1'", {}});
    return "update " + quoteName(scope.table) + " set 选中标志 = '" + (select ? "1" : "0") + "' " + whereClause(where);
}

std::string flagUpdateSql() { return "update 图书馆表 set 选择标志 = '1' where 图书馆代码 = ?"; }

CollectionFlagsSnapshot snapshotFlags(RawDatabase &raw)
{
    CollectionFlagsSnapshot snapshot;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(raw.handle(), "select 编号, 选择标志 from 图书馆表 order by rowid", -1, &stmt, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(raw.handle()));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *flag = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
        snapshot.rows.emplace_back(sqlite3_column_int64(stmt, 0), flag ? flag : "");
    }
    sqlite3_finalize(stmt);
    return snapshot;
}

void restoreFlags(RawDatabase &raw, const CollectionFlagsSnapshot &snapshot)
{
    if (snapshot.rows.empty())
        return;
    const CollectionFlagsSnapshot now = snapshotFlags(raw);
    if (now.rows == snapshot.rows)
        return;
    RawStatement update = raw.prepare("update 图书馆表 set 选择标志 = ? where 编号 = ?");
    raw.transaction([&] {
        for (const auto &[number, flag] : snapshot.rows)
            update.bind({flag, number}).run();
    });
}

std::int64_t selectedBooks(RawDatabase &raw)
{
    std::int64_t books = 0;
    for (const Collection &c : collections())
        books += raw.prepare("select count(*) from " + quoteName(c.table) + " where 选中标志 = '1'").scalar();
    return books;
}

QModelIndex findIndex(const CategoryTreeModel &model, const QModelIndex &parent,
                      const std::function<bool(const TreeNode &)> &match)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (const TreeNode *node = model.node(index); node && match(*node))
            return index;
        if (const QModelIndex found = findIndex(model, index, match); found.isValid())
            return found;
    }
    return {};
}

} // namespace tavrin::bench
