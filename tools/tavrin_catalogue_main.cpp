// tavrin-catalogue: the command-line companion of the program.
//
//   generate --books N [--seed S] [--password P] --out DIR
//   tree [--password P] CATALOGUE OUT
//   dump [--password P] DATABASE TABLE
//   tree-show FILE
//   export [--password P] CATALOGUE OUTFILE
//
// Errors go to stderr with exit status 1.
//
// A hidden command, "access-read FILE [TABLE]", serves the program itself:
// it reads an Access file and streams it to stdout (tools/access_read.h).

#include "catalogue/database.h"
#include "core/program_dir.h"
#include "core/settings.h"
#include "tools/access_read.h"
#include "tools/demo_generator.h"
#include "tools/table_dump.h"
#include "tools/tree_builder.h"
#include "tools/tree_show.h"
#include "results/catalogue_export.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tavrin;

constexpr const char *kUsage =
    "usage: tavrin-catalogue generate --books N [--seed S] [--password P] --out DIR\n"
    "       tavrin-catalogue tree [--password P] CATALOGUE OUT\n"
    "       tavrin-catalogue dump [--password P] DATABASE TABLE\n"
    "       tavrin-catalogue tree-show FILE\n"
    "       tavrin-catalogue export [--password P] CATALOGUE OUTFILE\n"
    "\n"
    "generate  writes a demo catalogue of N books with the files that go beside the\n"
    "          program (class.mdb, testlevel.bin, years.ini, sr.mdb, help.html,\n"
    "          tavrin.ini) into DIR; the same seed (default 1) gives the same books.\n"
    "          The password defaults to the one in tavrin.ini beside this tool.\n"
    "tree      writes the category tree file OUT from a catalogue's 分类表.\n"
    "dump      prints a table as tab-separated UTF-8 text with a header line;\n"
    "          tabs, line breaks and backslashes in values print as \\t \\n \\r \\\\.\n"
    "tree-show prints a tree file, one node a line: two spaces per depth, then\n"
    "          level, class number, table and caption separated by tabs.\n"
    "export    writes the selected books of the catalogue to OUTFILE, a text (.txt),\n"
    "          tab (.xls) or database (.mdb) result, and prints how many.\n"
    "tree, dump and export open a database with --password, or else with the\n"
    "password of the tavrin.ini beside the database.\n";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::string command;
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;

    std::optional<std::string> option(const std::string &name) const
    {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

Arguments parseArguments(int argc, char **argv, const std::vector<std::string> &known)
{
    Arguments args;
    args.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.starts_with("--") || arg == "--") {
            args.positional.push_back(std::move(arg));
            continue;
        }
        std::string name = arg.substr(2);
        std::string value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            throw UsageError("--" + name + " needs a value");
        }
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw UsageError("unknown option --" + name + " for " + args.command);
        if (args.options.count(name))
            throw UsageError("--" + name + " given twice");
        args.options[name] = value;
    }
    return args;
}

template <class T>
T parseNumber(const std::string &name, const std::string &text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError("--" + name + " needs a non-negative whole number, not '" + text + "'");
    return value;
}

int runGenerate(const Arguments &args)
{
    if (!args.positional.empty())
        throw UsageError("generate takes no argument '" + args.positional.front() + "'");
    const auto books = args.option("books");
    const auto out = args.option("out");
    if (!books || !out)
        throw UsageError("generate needs --books and --out");
    tools::GenerateOptions options;
    options.books = parseNumber<std::int64_t>("books", *books);
    if (options.books < 0 || options.books > 100'000'000)
        throw UsageError("--books must be between 0 and 100000000");
    if (const auto seed = args.option("seed"))
        options.seed = parseNumber<std::uint64_t>("seed", *seed);
    if (const auto password = args.option("password"))
        options.password = *password;
    else
        options.password = Settings::load(programDirectory()).password;
    if (options.password.empty())
        throw std::runtime_error("No catalogue password: give one with --password or set Password in " +
                                 (programDirectory() / kSettingsFileName).string() + ".");
    options.outDir = *out;

    const auto start = std::chrono::steady_clock::now();
    const auto summary = tools::generateDemo(options);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    char line[512];
    std::snprintf(line, sizeof line, "Generated %lld books in 22 collections and %zu categories (seed %llu) in %s in %.1f s\n",
                  static_cast<long long>(summary.books), summary.categories,
                  static_cast<unsigned long long>(options.seed), options.outDir.string().c_str(), seconds.count());
    std::cout << line;
    return 0;
}

int runTree(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("tree needs CATALOGUE and OUT");
    const std::filesystem::path catalogue = args.positional[0];
    tools::writeCategoryTreeFile(catalogue, tools::databasePassword(catalogue, args.option("password")),
                                 args.positional[1]);
    return 0;
}

int runDump(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("dump needs DATABASE and TABLE");
    const std::filesystem::path database = args.positional[0];
    db::Connection connection(db::catalogueConnectionString(
        std::filesystem::absolute(database), tools::databasePassword(database, args.option("password"))));
    tools::dumpTable(connection, args.positional[1], std::cout);
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

int runTreeShow(const Arguments &args)
{
    if (args.positional.size() != 1)
        throw UsageError("tree-show needs FILE");
    tools::printTree(readTreeFile(args.positional[0]), std::cout);
    return 0;
}

int runExport(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("export needs CATALOGUE and OUTFILE");
    const std::filesystem::path catalogue = std::filesystem::absolute(args.positional[0]);
    const Logs logs(Settings::load(catalogue.parent_path()).logDirectory);
    const auto books = results::exportCatalogue(catalogue, tools::databasePassword(catalogue, args.option("password")),
                                                std::filesystem::absolute(args.positional[1]), logs);
    std::cout << books << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    // Arguments are taken as they are: a file name may start with "--".
    if (command == "access-read")
        return tools::runAccessRead(std::vector<std::string>(argv + 2, argv + argc));
    try {
        if (command == "generate")
            return runGenerate(parseArguments(argc, argv, {"books", "seed", "password", "out"}));
        if (command == "tree")
            return runTree(parseArguments(argc, argv, {"password"}));
        if (command == "dump")
            return runDump(parseArguments(argc, argv, {"password"}));
        if (command == "tree-show")
            return runTreeShow(parseArguments(argc, argv, {}));
        if (command == "export")
            return runExport(parseArguments(argc, argv, {"password"}));
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError &e) {
        std::cerr << "tavrin-catalogue: " << e.what() << "\n\n" << kUsage;
    } catch (const std::exception &e) {
        std::cerr << "tavrin-catalogue: " << e.what() << "\n";
    }
    return 1;
}
