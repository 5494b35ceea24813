// Selections survive the program being killed at any moment: a child
// process selects books through setBookSelected and reports each one as its
// call returns; it is killed with SIGKILL at random moments and started
// again, five times. Afterwards the catalogue is intact, every reported
// selection is there, and every collection with a selected book is flagged.

#include "catalogue/collections.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"
#include "db/database.h"
#include "catalogue/schema.h"
#include "tools/demo_generator.h"

#include "tests/support/temp_dir.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The child is spawned with the test's own environment, passed through this POSIX variable.
extern char **environ;

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

constexpr const char *kPassword = "crash-test";

using test::Book;

// Books told apart by table, number and class, the fields the child reports.
struct ByPlace {
    // Orders by table, then book number, then class number, so a book reported by several runs is
    // kept once in the set.
    bool operator()(const Book &a, const Book &b) const
    {
        return std::tie(a.table, a.bookNumber, a.classNumber) < std::tie(b.table, b.bookNumber, b.classNumber);
    }
};

// Starts the child, kills it after the given time and returns every whole
// line it wrote before it died.
std::string runAndKill(const fs::path &catalogue, unsigned seed, std::chrono::milliseconds lifetime)
{
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 below gives the child a copy of the
    // write end as its stdout, and dup2 clears that flag on the copy.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> args{TAVRIN_SELECTION_CRASH_CHILD, catalogue.string(), kPassword, std::to_string(seed)};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, so only rc is checked.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's own write end is closed next; otherwise the read below would never see end of
    // file after the kill.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start the child");
    }

    std::string out;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + lifetime;
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // SIGKILL is sent once, when the lifetime runs out; after that the loop only drains what
        // the child wrote.
        if (!killed && left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        pollfd fd{fds[0], POLLIN, 0};
        ::poll(&fd, 1, killed ? 1000 : static_cast<int>(std::max<long long>(left.count(), 1)));
        // A timeout leaves revents empty, so the loop turns again and checks the deadline.
        if (!(fd.revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        // read gives 0 once no write end is open, that is, after the child died, and -1 on error;
        // both end the loop.
        if (got <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    // waitpid reaps the killed child so it does not stay a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only whole lines were acknowledged.
    out.resize(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    return out;
}

} // namespace

TEST(SelectionCrash, AcknowledgedSelectionsSurviveSigkill)
{
    test::TempDir dir;
    tools::generateDemo({2000, 11, kPassword, dir.path()});
    const fs::path catalogue = dir / "class.mdb";

    std::set<Book, ByPlace> acknowledged;
    // A fixed seed makes the five lifetimes, each from 150 to 600 ms, the same on every run of the
    // test.
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> lifetime(150, 600);
    for (unsigned run = 0; run < 5; ++run) {
        // Each run gets its own seed, so the child shuffles the books into another order. Because
        // each restart selects every book, books selected before are selected and reported again.
        std::istringstream lines(runAndKill(catalogue, run + 1, std::chrono::milliseconds(lifetime(random))));
        for (std::string line; std::getline(lines, line);) {
            Book book;
            std::istringstream fields(line);
            std::getline(fields, book.table, '\t');
            std::getline(fields, book.bookNumber, '\t');
            // The class number is the rest of the line after the second tab.
            std::getline(fields, book.classNumber);
            acknowledged.insert(book);
        }
    }
    ASSERT_FALSE(acknowledged.empty()) << "the child selected nothing before it was killed";

    db::Connection connection(catalogueDatabase(catalogue, kPassword));
    db::Query check(connection);
    // SQLite's integrity check yields a single row reading ok when it finds no damage.
    check.setSql("PRAGMA integrity_check");
    check.open();
    EXPECT_EQ(check.text("integrity_check"), "ok");

    for (const Book &book : acknowledged) {
        db::Query query(connection);
        query.setStatement(db::Statement(std::string("select ") + schema::kSelected + " from " +
                                             quoteTable(book.table) + " where " + schema::kBookNumber +
                                             " = ? and " + schema::kClassNumber + " = ?",
                                         {book.bookNumber, book.classNumber}));
        query.open();
        // An acknowledged book must still have its row, and that row must say selected.
        ASSERT_FALSE(query.eof()) << book.table << " " << book.bookNumber;
        EXPECT_EQ(query.text(schema::kSelected), schema::kIsSelected) << book.table << " " << book.bookNumber;
    }

    std::size_t selected = 0;
    for (const Collection &collection : collections()) {
        db::Query books(connection);
        books.setSql("select count(*) as n from " + quoteTable(collection.table) + " where " +
                     schema::kSelected + " = '1'");
        books.open();
        const auto n = books.integer("n");
        selected += static_cast<std::size_t>(n);
        // Only a collection with a selected book must be flagged.
        if (n == 0)
            continue;
        db::Query flag(connection);
        flag.setStatement(db::Statement(std::string("select ") + schema::kCollectionFlag + " from " +
                                            schema::kCollectionsTable + " where " + schema::kCollectionCode + " = ?",
                                        {std::string(collection.table)}));
        flag.open();
        ASSERT_FALSE(flag.eof()) << collection.table;
        EXPECT_EQ(flag.text(schema::kCollectionFlag), schema::kIsSelected) << collection.table;
    }
    // At most one selection per run was committed but not yet reported.
    EXPECT_GE(selected, acknowledged.size());
    // There are five runs, so at most five selections were committed but never reported.
    EXPECT_LE(selected, acknowledged.size() + 5);
}
