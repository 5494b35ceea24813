#pragma once
// The settings file "tavrin.ini" beside the program:
//
//   [Tavrin]
//   Password=...        the catalogue password
//   LogDirectory=...    where the logs go; empty: the user's data directory
//
// Nothing of its contents is ever logged or shown.

#include <filesystem>
#include <string>

namespace tavrin {

inline constexpr const char *kSettingsFileName = "tavrin.ini";

struct Settings {
    std::string password;
    std::filesystem::path logDirectory;

    // Reads the settings file of a directory; a missing file or key gives an
    // empty password and the default log directory.
    static Settings load(const std::filesystem::path &directory);
    // The default log directory: the application's local data location.
    static std::filesystem::path defaultLogDirectory();
    // The text of a settings file with these values.
    static std::string fileText(const std::string &password, const std::string &logDirectory = {});
};

} // namespace tavrin
