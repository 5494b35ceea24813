#pragma once
// The database files that connections of this process have open, known by
// file identity (device and inode), so that another name of the same file
// counts too. The database layer records every file it opens; whoever is
// about to replace or take over a file asks here first. stat() opens no
// descriptor, so asking never disturbs a database engine's locks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace tavrin {

using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// Records an opened database file; nothing when the file cannot be found.
std::optional<FileIdentity> noteDatabaseOpened(const std::filesystem::path &path);
// Drops one record of noteDatabaseOpened().
void noteDatabaseClosed(const FileIdentity &file);

// Whether a connection of this process has the file open.
bool isOpenDatabase(const std::filesystem::path &path);

} // namespace tavrin
