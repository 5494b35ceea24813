#pragma once
// The catalogue as a database to connect to: the file in a program
// directory and the settings a connection to it is opened from.

#include "core/program_files.h"
#include "db/connection_settings.h"

#include <filesystem>
#include <string>

namespace tavrin {

// The catalogue file of a program directory (class.mdb).
inline std::filesystem::path catalogueFileIn(const std::filesystem::path &programDirectory)
{
    return programDirectory / kCatalogueFileName;
}

// A catalogue file opened with the catalogue password of the settings: WAL
// journal, so that the windows, the workers and other programs share it.
inline db::ConnectionSettings catalogueDatabase(const std::filesystem::path &file, const std::string &password)
{
    return db::sqliteFile(file, password);
}

} // namespace tavrin
