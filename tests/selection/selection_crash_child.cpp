// The child of the selection crash test: selects the books of a catalogue one
// by one, in an order of its seed, through the program's own selection code,
// and prints "table TAB book number TAB class number" for each book right
// after its selection returned, that is, was committed.
//
//   tavrin_selection_crash_child CATALOGUE PASSWORD SEED

#include "catalogue/collections.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"
#include "db/database.h"
#include "catalogue/schema.h"
#include "selection/selection_ops.h"
#include "tests/support/test_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    using namespace tavrin;
    if (argc != 4) {
        std::fputs("usage: tavrin_selection_crash_child CATALOGUE PASSWORD SEED\n", stderr);
        return 2;
    }
    try {
        db::Connection catalogue(catalogueDatabase(argv[1], argv[2]));
        std::vector<test::Book> books;
        for (const Collection &collection : collections()) {
            db::Query query(catalogue);
            query.setSql(std::string("select ") + schema::kBookNumber + ", " + schema::kClassNumber + " from " +
                         quoteTable(collection.table));
            query.open();
            for (; !query.eof(); query.next())
                books.push_back({.table = std::string(collection.table),
                                 .bookNumber = query.text(schema::kBookNumber),
                                 .classNumber = query.text(schema::kClassNumber)});
        }
        std::mt19937 random(static_cast<unsigned>(std::stoul(argv[3])));
        std::shuffle(books.begin(), books.end(), random);
        for (const test::Book &book : books) {
            setBookSelected(catalogue, book.table, book.bookNumber, book.classNumber, true);
            std::printf("%s\t%s\t%s\n", book.table.c_str(), book.bookNumber.c_str(), book.classNumber.c_str());
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
