#pragma once
// The demo data set: a catalogue of any size with the files that go beside
// the program (class.mdb, testlevel.bin, years.ini, sr.mdb, sr-access.mdb,
// help.html, tavrin.ini).
//
// Sizes: the largest collection (工业技术图书馆) holds a fifth of the books,
// and its class TP3 a fifth of that collection, spread over sub-categories;
// the leaf TP312 holds 2.5 % of the collection. The other 21 collections
// share the rest unevenly. With 1,000,000 books that gives a collection of
// 200,000, a level-2 class of 40,000 and a leaf of 5,000 to try the program
// against. Books sit on leaf categories only.

#include "core/program_files.h"
#include "tools/demo_text.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::tools {

// How the books of a demo catalogue are spread over its collections and
// leaf categories.
struct DemoPlan {
    struct CollectionPlan {
        std::int64_t books = 0;
        std::vector<DemoClass> classes;      // as demoClasses()
        std::vector<std::int64_t> leafBooks; // parallel to classes; 0 for a category with sub-categories
    };
    std::vector<CollectionPlan> collections; // in 编号 order

    // Books of a collection whose class number begins with classNo.
    std::int64_t booksUnder(std::size_t collection, std::string_view classNo) const;
};

DemoPlan planDemoCatalogue(std::int64_t books);

// Writes a demo catalogue file, which must not exist yet: the tables, the
// books of the plan drawn from the seed, the indexes, and the password.
void writeDemoCatalogue(const std::filesystem::path &file, const DemoPlan &plan, std::uint64_t seed,
                        const std::string &password);
// The year intervals beside the program: before 1990, 1990-1994,
// 1995-1999, each year from 2000 to 2004, from 2005 on.
std::string yearsIniText();
// An empty result template database, which must not exist yet.
void writeResultTemplate(const std::filesystem::path &file);

struct GenerateOptions {
    std::int64_t books = 0;
    std::uint64_t seed = 1;
    std::string password; // required
    std::filesystem::path outDir;
};

struct GenerateSummary {
    std::int64_t books = 0;
    std::size_t categories = 0; // rows of 分类表
};

// Writes the seven files into outDir (created when missing). Refuses to run
// when outDir already holds a class.mdb, sr.mdb or sr-access.mdb, since
// those carry a user's work; the other files are written over.
GenerateSummary generateDemo(const GenerateOptions &options);

} // namespace tavrin::tools
