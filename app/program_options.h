#pragma once
// The command line of the program, after Qt has taken its own options:
//
//   tavrin [--data DIR]
//
// --data takes the data files (class.mdb, testlevel.bin, years.ini, sr.mdb,
// sr-access.mdb, help.html, tavrin.ini), the export history and the task
// record from DIR instead of the executable's directory; the companion
// tavrin-catalogue is still the one beside the executable.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <variant>

namespace tavrin {

struct ProgramOptions {
    std::optional<std::filesystem::path> dataDirectory;
};

// The options of the arguments (without the program's own name), or the
// message for the user when they cannot be used.
std::variant<ProgramOptions, QString> parseProgramOptions(const QStringList &arguments);

// The directory of the data files: DIR made absolute, or the program
// directory without --data. Nothing (after setting *error) when DIR is no
// directory.
std::optional<std::filesystem::path> dataDirectory(const ProgramOptions &options, QString *error);

} // namespace tavrin
