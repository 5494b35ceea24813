#pragma once
// The files the program itself uses, which no result may replace: writing
// an export or a merge over the catalogue, the result template or the
// settings would destroy them while the program relies on them. The windows
// and every writing command of the command-line companion ask the same
// question here.

#include "core/logs.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::results {

// A catalogue and the files that belong to it: its journals, its text
// index (with the index's journals) and the lock file of its
// whole-catalogue jobs.
std::vector<std::filesystem::path> catalogueFiles(const std::filesystem::path &catalogue);

// In the program directory: the catalogue (with catalogueFiles()), the
// result templates (both shipped and resultTemplate, the one the settings
// choose), the tree file, the settings, years.ini, help.html, the export
// history, the program and its companion; in the log directory: the three
// logs; and the running executable itself.
std::vector<std::filesystem::path> ownFiles(const std::filesystem::path &programDirectory, const Logs &logs,
                                            const std::filesystem::path &resultTemplate);

// The own files as the command-line companion counts them: every directory
// that may be a program directory counts, that is the companion's own
// directory, the directory of each catalogue it was given and any further
// directories given (each with the logs its settings name), and so do those
// catalogues under whatever name they were given (with catalogueFiles()).
std::vector<std::filesystem::path> companionOwnFiles(const std::vector<std::filesystem::path> &catalogues = {},
                                                     const std::vector<std::filesystem::path> &directories = {});

// The message that refuses target as a file to write, or nothing when it
// may be written: refused are the own files and any database that a
// connection of this process has open. Files are compared by identity
// (device and inode, so a link or another spelling of the same file is
// refused too) and, for files not made yet, by their canonical paths.
// Nothing is opened.
//
// product names the one own file, if any, that the writing itself exists to
// make (the tree file for a tool that builds it, a catalogue for a
// conversion): target may be that very path, but never the same file as any
// other own file.
std::optional<std::string> ownFileRefusal(const std::filesystem::path &target,
                                          const std::vector<std::filesystem::path> &own,
                                          const std::filesystem::path &product = {});

} // namespace tavrin::results
