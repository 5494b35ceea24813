#pragma once
// The demo catalogue the bench runs against: generated once per size into a
// cache directory and reused, and copied into a working directory for each
// run so that the cached files themselves are never written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::bench {

// The base of the cache: the given directory, else $XDG_CACHE_HOME/tavrin-bench,
// else ~/.cache/tavrin-bench.
std::filesystem::path cacheBase(const std::optional<std::filesystem::path> &given);

// The directory of a catalogue of that many books under the base (books-N).
std::filesystem::path catalogueDirectory(const std::filesystem::path &base, std::int64_t books);

// Makes sure the directory holds a complete demo catalogue of that many
// books, generating it (under a working name, renamed when complete) when it
// does not. Returns true when it was generated now.
bool ensureCatalogue(const std::filesystem::path &directory, std::int64_t books, const std::string &password);

// Copies the program files of the cached catalogue into directory/work
// (replacing an earlier copy) and returns that directory.
std::filesystem::path makeWorkingCopy(const std::filesystem::path &directory);

} // namespace tavrin::bench
