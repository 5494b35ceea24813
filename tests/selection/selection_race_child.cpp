// The child of the concurrent selection test: for a while, selects and
// releases books of 文学图书馆 at random through the one writer of
// selections (several books by row id, one book by its numbers, a range of
// rows by a condition) and prints each acknowledged write as soon as it
// returned: "S" or "R", then the row ids it changed.
//
//   tavrin_selection_race_child CATALOGUE PASSWORD SEED MILLISECONDS
//
// CATALOGUE is a catalogue file or a server's connection string.

#include "catalogue/catalogue_database.h"
#include "db/database.h"
#include "selection/selection_ops.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    using namespace tavrin;
    if (argc != 5) {
        std::fputs("usage: tavrin_selection_race_child CATALOGUE PASSWORD SEED MILLISECONDS\n", stderr);
        return 2;
    }
    try {
        const std::string target = argv[1];
        db::Connection catalogue(db::isServerConninfo(target) ? db::serverDatabase(target, argv[2])
                                                                : catalogueDatabase(target, argv[2]));
        const std::string table = "文学图书馆";
        struct Book {
            std::int64_t rowid;
            std::string number, classNumber;
        };
        std::vector<Book> books;
        {
            db::Prepared read(catalogue, "select rowid, KX号, 分类号 from 文学图书馆 order by rowid");
            while (read.step())
                books.push_back({read.integer(0), std::string(read.text(1)), std::string(read.text(2))});
        }
        if (books.empty())
            throw std::runtime_error("no books");
        std::mt19937 random(static_cast<unsigned>(std::stoul(argv[3])));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(argv[4]));
        auto pick = [&] { return books[std::uniform_int_distribution<std::size_t>(0, books.size() - 1)(random)]; };
        while (std::chrono::steady_clock::now() < end) {
            const bool select = random() % 2 == 0;
            SelectionChange change;
            switch (random() % 3) {
            case 0: {
                // Several books in no order, as a search lists them.
                std::vector<std::int64_t> rowids;
                for (std::size_t n = 1 + random() % 8; n > 0; --n)
                    rowids.push_back(pick().rowid);
                change = setBooksSelected(catalogue, table, std::span<const std::int64_t>(rowids), select);
                break;
            }
            case 1: {
                const Book book = pick();
                change = setBookSelected(catalogue, table, book.number, book.classNumber, select);
                break;
            }
            default: {
                const std::int64_t first = pick().rowid;
                change = setBooksSelected(
                    catalogue, table, Condition{"rowid between ? and ?", {first, first + std::int64_t(random() % 6)}},
                    select);
                break;
            }
            }
            std::string line = select ? "S" : "R";
            for (const std::int64_t rowid : change.rowids)
                line += " " + std::to_string(rowid);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
