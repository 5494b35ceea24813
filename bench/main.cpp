// tavrin-bench: how fast the program answers on a large catalogue.
//
//   tavrin-bench [--books N] [--cache DIR] [--runs K] [--only GROUPS]
//
// Generates a demo catalogue of N books (default 1,000,000) once into
// DIR/books-N (DIR defaults to $XDG_CACHE_HOME/tavrin-bench or
// ~/.cache/tavrin-bench) and reuses it on later runs. Each run works on a
// fresh copy of it (DIR/books-N/work, removed again when the run completes). Every figure runs K times (default 15)
// after a warm-up; standard output gets one TAB-separated line per figure:
// name, median milliseconds of our code, median milliseconds of SQLite's C API
// doing the same statements ("-" where there is none) and the ratio of the
// two. Progress, notes and the check of the team's targets go to standard
// error. --only runs one group of figures (layer, window or search-index)
// and checks only their targets. Exit status: 0 when every target is met, 3
// when one is missed, 1 on an error, 2 on a bad command line.

#include "bench/catalogue_cache.h"
#include "bench/figures.h"

#include "access/access_isolated.h"
#include "core/program_dir.h"
#include "core/settings.h"
#include "tools/access_template_data.h"
#include "tools/demo_generator.h"

#include <QApplication>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <algorithm>
#include <string_view>

namespace {

using namespace tavrin;
using namespace tavrin::bench;

constexpr const char *kUsage =
    "usage: tavrin-bench [--books N] [--cache DIR] [--runs K] [--only G,...]\n"
    "  --books N   books of the demo catalogue (default 1000000)\n"
    "  --cache DIR where the generated catalogues are kept, one directory per size\n"
    "              (default $XDG_CACHE_HOME/tavrin-bench or ~/.cache/tavrin-bench)\n"
    "  --runs K    timed runs of each figure after the warm-up (default 15)\n"
    "  --only G,.. only these groups of figures: layer, window, clear-all, undo, stats,\n"
    "              convert, import, access, merge, search, search-index,\n"
    "              search-indexed, offers, dupes, server (the target check then\n"
    "              covers only what ran; server needs TAVRIN_PG)\n";

struct Options {
    std::int64_t books = 1000000;
    std::optional<std::filesystem::path> cache;
    int runs = 15;
    std::vector<std::string> only; // groups of figures; empty: all

    bool wants(const std::string &group) const
    {
        return only.empty() || std::find(only.begin(), only.end(), group) != only.end();
    }
};

std::optional<std::int64_t> parsePositive(std::string_view text)
{
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

// Nothing when the command line is not understood (after saying why).
std::optional<Options> parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::cerr << "tavrin-bench: " << arg << " needs a value\n" << kUsage;
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        if (arg == "--books" || arg == "--runs") {
            const auto n = parsePositive(value);
            if (!n || (arg == "--runs" && *n > 100000)) {
                std::cerr << "tavrin-bench: " << arg << " takes a positive whole number, not '" << value << "'\n";
                return std::nullopt;
            }
            if (arg == "--books")
                options.books = *n;
            else
                options.runs = static_cast<int>(*n);
        } else if (arg == "--cache") {
            options.cache = std::filesystem::path(value);
        } else if (arg == "--only") {
            for (std::size_t start = 0; start <= value.size();) {
                const auto comma = value.find(',', start);
                const auto end = comma == std::string_view::npos ? value.size() : comma;
                options.only.emplace_back(value.substr(start, end - start));
                start = end + 1;
            }
        } else {
            std::cerr << "tavrin-bench: unknown option " << arg << "\n" << kUsage;
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string_view(argv[1]) == kMergeChildOption)
        return runMergeChild(argv[2]);
    if (argc == 4 && std::string_view(argv[1]) == kOfferChildOption)
        return runOfferChild(argv[2], argv[3]);
    if (argc == 7 && std::string_view(argv[1]) == kServerClientOption)
        return runServerClient(argv[2], argv[3], std::strtoll(argv[4], nullptr, 10),
                               static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)), argv[6]);
    const auto options = parseOptions(argc, argv);
    if (!options)
        return 2;

    // The window runs without a display unless a platform was chosen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrin-bench"));
    access::setIsolatedReaderProgram(TAVRIN_ACCESS_READER);

    try {
        // The generator's password comes from the settings file beside the bench.
        const Settings own = Settings::load(programDirectory());
        if (own.password.empty())
            throw std::runtime_error("no catalogue password in " +
                                     (programDirectory() / kSettingsFileName).string());
        const auto cached = catalogueDirectory(cacheBase(options->cache), options->books);
        if (!ensureCatalogue(cached, options->books, own.password))
            std::cerr << "reusing the demo catalogue in " << cached.string() << std::endl;

        BenchContext context;
        context.directory = makeWorkingCopy(cached);
        context.catalogue = context.directory / kCatalogueFileName;
        context.cache = cacheBase(options->cache);
        if (const auto accessTemplate = context.directory / kAccessResultTemplateFileName;
            !std::filesystem::exists(accessTemplate)) {
            // A demo set cached before the Access result template was part of it.
            const std::string_view bytes = tools::accessResultTemplateBytes();
            std::ofstream(accessTemplate, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        context.password = Settings::load(context.directory).password;
        context.plan.runs = options->runs;
        findScopes(context);
        std::cerr << "working copy " << context.directory.string() << "; " << context.plan.warmups
                  << " warm-up runs and " << context.plan.runs << " timed runs per figure" << std::endl;

        const double loadBefore = loadAverage();
        std::cerr << "load average " << formatNumber(loadBefore, 2) << " at the start" << std::endl;
        if (loadBefore > 1.0)
            std::cerr << "warning: the machine is busy; the figures may be inflated" << std::endl;

        Report report(std::cout);
        report.printHeader();
        const struct {
            const char *group;
            const char *title;
            void (*run)(const BenchContext &, Report &);
        } groups[] = {
            {"layer", "database layer against raw SQLite", runLayerFigures},
            {"window", "main window, offscreen", runWindowFigures},
            {"clear-all", "clearing all selections", runClearAllFigures},
            {"undo", "undo of selections", runUndoFigures},
            {"stats", "sub-category statistics", runStatsFigures},
            {"convert", "Access catalogue conversion", runConvertFigures},
            {"import", "import of holdings", runImportFigures},
            {"search", "advanced search", runSearchFigures},
            {"search-index", "the instant search index", runSearchIndexFigures},
            {"search-indexed", "the search window through the text index", runSearchIndexedFigures},
            {"access", "Access reading in a child process", runAccessFigures},
            {"merge", "merge of result files", runMergeFigures},
            {"offers", "vendors' offers made into catalogues", runOfferFigures},
            {"dupes", "the check against the holdings and the budget", runDupesFigures},
            {"server", "the catalogue on a PostgreSQL server", runServerFigures},
        };
        for (const auto &group : groups) {
            if (!options->wants(group.group))
                continue;
            std::cerr << group.title << ":" << std::endl;
            group.run(context, report);
        }

        {
            RawDatabase check(context.catalogue);
            require(selectedBooks(check) == 0, "the working catalogue was left with selected books");
        }
        std::cerr << "load average " << formatNumber(loadAverage(), 2) << " at the end" << std::endl;
        // A run that fails leaves its copy behind for a look; one that
        // completes leaves only the cache.
        std::filesystem::remove_all(context.directory);
        return report.printTargets(std::cerr, !options->only.empty()) == 0 ? 0 : 3;
    } catch (const std::exception &e) {
        std::cerr << "tavrin-bench: " << e.what() << std::endl;
        return 1;
    }
}
