#include "bench/catalogue_cache.h"

#include "bench/harness.h"
#include "core/settings.h"
#include "core/unique_fd.h"
#include "tools/demo_generator.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <iostream>
#include <stdexcept>

namespace tavrin::bench {
namespace fs = std::filesystem;
namespace {

// The files the generator writes and the program reads beside itself.
const char *const kProgramFiles[] = {kCatalogueFileName, kTreeFileName,
                                     kYearsFileName,      kResultTemplateFileName,
                                     kHelpFileName,       kSettingsFileName};

bool isComplete(const fs::path &directory)
{
    std::error_code ec;
    for (const char *name : kProgramFiles)
        if (!fs::is_regular_file(directory / name, ec))
            return false;
    return true;
}

} // namespace

fs::path cacheBase(const std::optional<fs::path> &given)
{
    if (given)
        return *given;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "tavrin-bench";
    const char *home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error("Neither XDG_CACHE_HOME nor HOME is set: give the cache with --cache DIR.");
    return fs::path(home) / ".cache" / "tavrin-bench";
}

fs::path catalogueDirectory(const fs::path &base, std::int64_t books)
{
    return base / ("books-" + std::to_string(books));
}

bool ensureCatalogue(const fs::path &directory, std::int64_t books, const std::string &password)
{
    if (isComplete(directory))
        return false;
    // A run that stopped half-way leaves a working directory behind; it is
    // started afresh.
    fs::path working = directory;
    working += ".part";
    fs::remove_all(working);
    std::cerr << "generating a demo catalogue of " << books << " books in " << directory.string() << " ..."
              << std::endl;
    const Stopwatch watch;
    tools::GenerateOptions options;
    options.books = books;
    options.password = password;
    options.outDir = working;
    tools::generateDemo(options);
    fs::remove_all(directory);
    fs::create_directories(directory.parent_path());
    fs::rename(working, directory);
    std::cerr << "generated in " << formatNumber(watch.milliseconds() / 1000, 1) << " s" << std::endl;
    return true;
}

fs::path makeWorkingCopy(const fs::path &directory)
{
    const fs::path work = directory / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    for (const char *name : kProgramFiles)
        fs::copy_file(directory / name, work / name);
    // The cached catalogue is never opened by the bench, so it has no
    // write-ahead log of its own; should one be there (someone opened the
    // file), its pages belong to the file and go along. The shared-memory
    // index is rebuilt from it and is not copied.
    const fs::path wal = directory / (std::string(kCatalogueFileName) + "-wal");
    if (fs::exists(wal))
        fs::copy_file(wal, work / wal.filename());
    // The copy goes to the disk now: the kernel writing it back in the
    // middle of the figures would slow them down.
    for (const auto &entry : fs::directory_iterator(work)) {
        const UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd || ::fsync(fd.get()) != 0)
            throw std::runtime_error("cannot write " + entry.path().string() + " to the disk");
    }
    return work;
}

} // namespace tavrin::bench
