#pragma once
// The files the program itself uses, which no result may replace: writing
// an export or a merge over the catalogue, the result template or the
// settings would destroy them while the program relies on them.

#include "core/logs.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::results {

// In the program directory: the catalogue, the result templates (both
// shipped and the one the settings choose), the tree
// file, the settings, years.ini, help.html, the export history and the
// program itself; in the log directory: the three logs.
std::vector<std::filesystem::path> ownFiles(const std::filesystem::path &programDirectory, const Logs &logs);

// The message that refuses target as a result file, or nothing when it may
// be written: refused are the own files and any database that a connection
// of this process has open. Files are compared by identity (device and
// inode, so a link or another spelling of the same file is refused too) and,
// for files not made yet, by their canonical paths. Nothing is opened.
std::optional<std::string> ownFileRefusal(const std::filesystem::path &target,
                                          const std::vector<std::filesystem::path> &own);

} // namespace tavrin::results
