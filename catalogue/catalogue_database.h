#pragma once
// The catalogue as a database to connect to: the file in a program
// directory and the settings a connection to it is opened from.

#include "core/program_files.h"
#include "core/settings.h"
#include "db/connection_settings.h"

#include <filesystem>
#include <stdexcept>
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

// The catalogue a program directory's settings name: a PostgreSQL catalogue
// when Catalogue= holds a connection string or service, else the file
// beside the program. The catalogue password of the settings applies to
// either.
inline db::ConnectionSettings programCatalogue(const std::filesystem::path &programDirectory,
                                               const Settings &settings)
{
    if (db::isServerConninfo(settings.catalogue))
        return db::serverDatabase(settings.catalogue, settings.password);
    if (!settings.catalogue.empty())
        throw std::runtime_error("tavrin.ini 中 Catalogue= 应为 PostgreSQL 连接串（如 postgresql:///tavrin 或 "
                                 "service=tavrin），留空则使用程序目录中的 class.mdb");
    return catalogueDatabase(catalogueFileIn(programDirectory), settings.password);
}

} // namespace tavrin
