// Several programs select and release the same books at once: four child
// processes write overlapping books of one collection at random for a few
// seconds each through setBooksSelected and report every write as it is
// acknowledged. Afterwards every acknowledged change holds: each book's
// acknowledged selections and releases alternate, its flag is the last of
// them, and the catalogue's count of selected books moved by exactly what
// was acknowledged. On a SQLite file (WAL, one host) and on the server.

#include "tests/server/engine_catalogue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>

// Handed to posix_spawn so that each child runs with this process's environment.
extern char **environ;

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::test;

namespace {

// Each child gets its own seed, 1 to 4, so each picks a different random sequence of writes.
constexpr int kChildren = 4;
// Kept as text because it goes straight into the child's argument list as MILLISECONDS.
constexpr const char *kRunMilliseconds = "3000";

// pid is -1 until posix_spawn fills it in; out and err name the files that receive the child's
// stdout and stderr.
struct Child {
    pid_t pid = -1;
    fs::path out, err;
};

// Output files are named by seed, so seed 3 writes child3.out and child3.err inside dir. They are
// truncated and opened before the program starts. posix_spawn does not search PATH, so argv[0] has
// to be the program's path.
Child start(const std::string &catalogue, const std::string &password, int seed, const fs::path &dir)
{
    Child child;
    child.out = dir / ("child" + std::to_string(seed) + ".out");
    child.err = dir / ("child" + std::to_string(seed) + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{TAVRIN_SELECTION_RACE_CHILD, catalogue, password, std::to_string(seed),
                                  kRunMilliseconds};
    std::vector<char *> argv;
    // The char pointers point into args, which stays alive until posix_spawn has returned.
    for (auto &a : args)
        argv.push_back(a.data());
    // exec-style argument lists have to end with a null pointer.
    argv.push_back(nullptr);
    const int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    // Destroyed on both paths, before the throw on failure.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start the child");
    return child;
}

std::string contents(const fs::path &file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Deriving from EngineTest makes the Postgres instance skip itself when no server is configured.
class ConcurrentSelection : public EngineTest {};

} // namespace

TEST_P(ConcurrentSelection, EveryAcknowledgedChangeHolds)
{
    const std::string password = "race-pass";
    TestCatalogue cat({.password = password});
    // Adds 40 books in all, 10 of them added with "1", which is what the assertion below expects
    // to find selected.
    cat.addBooks("文学图书馆", "I24", 20, 2000, "0");
    cat.addBooks("文学图书馆", "I25", 10, 2001, "1");
    cat.addBooks("文学图书馆", "I26", 10, 2002, "0");
    EngineCatalogue on(cat, GetParam(), password);
    const db::ConnectionSettings settings = on.settings();
    // Each child hands this to isServerConninfo to decide whether it opens the server or the file.
    const std::string target = settings.engine == db::Engine::Postgres ? settings.conninfo : settings.file.string();

    // Flags before any child runs; they also serve to reject row ids a child reports that do not
    // exist.
    std::map<std::int64_t, std::string> initial;
    {
        db::Prepared read(on.connection(), "select rowid, 选中标志 from 文学图书馆");
        while (read.step())
            initial[read.integer(0)] = std::string(read.text(1));
    }
    const long long selectedBefore = on.count("select count(*) from 文学图书馆 where 选中标志 = '1'");
    ASSERT_EQ(selectedBefore, 10);
    // The test closes its own connections so that only the children hold the catalogue while they
    // write.
    on.connection().close();
    cat.connection().close();

    std::vector<Child> children;
    for (int seed = 1; seed <= kChildren; ++seed)
        children.push_back(start(target, password, seed, cat.directory()));
    for (const Child &child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        // On failure, the child's stderr text is attached to the message.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << contents(child.err);
    }

    // Per book: acknowledged selections minus releases, and the whole count.
    std::map<std::int64_t, int> net;
    // selections and releases count changed rows; writes counts acknowledged lines.
    long long selections = 0, releases = 0, writes = 0;
    for (const Child &child : children) {
        std::istringstream lines(contents(child.out));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string direction;
            fields >> direction;
            ASSERT_TRUE(direction == "S" || direction == "R") << line;
            ++writes;
            for (std::int64_t rowid; fields >> rowid;) {
                ASSERT_TRUE(initial.count(rowid)) << line;
                // For example, a row reported as R, then S, then R ends at net -1.
                net[rowid] += direction == "S" ? 1 : -1;
                (direction == "S" ? selections : releases) += 1;
            }
        }
    }
    // Lower bounds showing the children really raced rather than failing or idling.
    EXPECT_GT(writes, 40);
    EXPECT_GT(selections + releases, 20);

    // Acknowledged writes on one row have to alternate, so a row that started at "1" can only end
    // at net 0, which means flag "1", or net -1, which means flag "0". A row that started at "0"
    // ends at net 0 or +1 in the same way.
    for (const auto &[rowid, flag] : initial) {
        const int n = net[rowid];
        SCOPED_TRACE("row " + std::to_string(rowid) + " net " + std::to_string(n));
        db::Prepared read(on.connection(), "select 选中标志 from 文学图书馆 where rowid = ?");
        read.bind(0, rowid);
        ASSERT_TRUE(read.step());
        const std::string now(read.text(0));
        if (flag == "1") {
            EXPECT_TRUE(n == 0 || n == -1);
            EXPECT_EQ(now, n == 0 ? "1" : "0");
        } else {
            EXPECT_TRUE(n == 0 || n == 1);
            EXPECT_EQ(now, n == 1 ? "1" : "0");
        }
    }
    // For example, 10 selected before, with 7 rows selected and 5 released, must leave exactly 12.
    EXPECT_EQ(on.count("select count(*) from 文学图书馆 where 选中标志 = '1'"), selectedBefore + selections - releases);
    EXPECT_EQ(on.collectionFlag("文学图书馆"), "1");
}

// Runs the whole test once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentSelection, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         engineName);
