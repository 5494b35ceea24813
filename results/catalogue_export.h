#pragma once
// The export without dialogs, for the command line: the selected books of a
// catalogue written to one result file.

#include "core/logs.h"
#include "db/connection_settings.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrin::results {

// Writes the selected books of the catalogue (a file, or a database on a
// server; every book the selection counter counts, whatever its
// collection's flag says) to outfile, whose kind is taken from its
// extension: ".txt" text, ".xls" tab, ".mdb" database (made from
// resultTemplate, the template the settings of the catalogue's program
// directory choose), in any letter case. A file already at outfile is
// replaced; the own files of a catalogue file's directory and of this
// program's (companionOwnFiles()) are refused. Returns the number of books written; throws
// std::runtime_error with a clear message when anything fails (an unknown
// extension, the catalogue, the template, a table, the output).
std::int64_t exportCatalogue(const db::ConnectionSettings &catalogueSettings, const std::filesystem::path &outfile, const Logs &logs,
                             const std::filesystem::path &resultTemplate);

} // namespace tavrin::results
