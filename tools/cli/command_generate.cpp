#include "tools/cli/commands.h"

#include "core/program_dir.h"
#include "core/settings.h"
#include "results/own_files.h"
#include "tools/demo_generator.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace tavrin::tools {

int runGenerate(const Arguments &args)
{
    if (!args.positional.empty())
        throw UsageError("generate takes no argument '" + args.positional.front() + "'");
    const auto books = args.option("books");
    const auto out = args.option("out");
    if (!books || !out)
        throw UsageError("generate needs --books and --out");
    GenerateOptions options;
    options.books = parseCount("books", *books);
    if (options.books > 100'000'000)
        throw UsageError("--books must be between 0 and 100000000");
    if (const auto seed = args.option("seed"))
        options.seed = parseUnsigned("seed", *seed);
    options.password = givenPassword(args).value_or(Settings::load(programDirectory()).password);
    if (options.password.empty())
        throw std::runtime_error("No catalogue password: give one with --password-stdin or TAVRIN_PASSWORD, or set "
                                 "Password in " +
                                 (programDirectory() / kSettingsFileName).string() + ".");
    options.outDir = *out;
    // The demo set replaces the files of its own names in the directory (the
    // generator itself refuses to run where a catalogue or a result template
    // lies), but never writes through one of them into another file the
    // program uses, here or beside this tool.
    const std::vector<std::filesystem::path> own = results::companionOwnFiles({}, {options.outDir});
    for (const char *name : {kCatalogueFileName, kTreeFileName, kYearsFileName, kResultTemplateFileName,
                             kAccessResultTemplateFileName, kHelpFileName, kSettingsFileName}) {
        const std::filesystem::path file = options.outDir / name;
        if (const auto refusal = results::ownFileRefusal(file, own, file))
            throw std::runtime_error(*refusal);
    }

    const auto start = std::chrono::steady_clock::now();
    const auto summary = generateDemo(options);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    char line[512];
    std::snprintf(line, sizeof line,
                  "Generated %lld books in 22 collections and %zu categories (seed %llu) in %s in %.1f s\n",
                  static_cast<long long>(summary.books), summary.categories,
                  static_cast<unsigned long long>(options.seed), options.outDir.string().c_str(), seconds.count());
    std::cout << line;
    return 0;
}

} // namespace tavrin::tools
