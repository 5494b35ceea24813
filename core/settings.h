#pragma once
// The settings file "tavrin.ini" beside the program:
//
//   [Tavrin]
//   Password=...        the catalogue password
//   LogDirectory=...    where the logs go; empty: the user's data directory
//   ResultTemplate=...  the template of database results, beside the program
//                       unless a full path: sr.mdb (a SQLite result) or
//                       sr-access.mdb (a real Access result); default sr.mdb
//   Catalogue=...       where the catalogue is: empty, the class.mdb beside the
//                       program; a PostgreSQL connection string or service
//                       ("postgresql:///tavrin", "service=tavrin"), whose
//                       server password comes from ~/.pgpass, PGPASSFILE or
//                       PGPASSWORD as libpq reads them, never from this file
//
// Nothing of its contents is ever logged or shown.

#include "core/program_files.h"

#include <filesystem>
#include <string>

namespace tavrin {

inline constexpr const char *kDefaultResultTemplate = kResultTemplateFileName;

struct Settings {
    std::string password;
    std::filesystem::path logDirectory;
    std::filesystem::path resultTemplate = kDefaultResultTemplate;
    // Empty: the catalogue file beside the program.
    std::string catalogue{};

    // The result template's file for a program directory.
    std::filesystem::path resultTemplatePath(const std::filesystem::path &programDirectory) const
    {
        return resultTemplate.is_absolute() ? resultTemplate : programDirectory / resultTemplate;
    }

    // Reads the settings file of a directory; a missing file or key gives an
    // empty password and the default log directory.
    static Settings load(const std::filesystem::path &directory);
    // The default log directory: the application's local data location.
    static std::filesystem::path defaultLogDirectory();
    // The text of a settings file with these values.
    static std::string fileText(const std::string &password, const std::string &logDirectory = {},
                                const std::string &resultTemplate = kDefaultResultTemplate);
};

} // namespace tavrin
