#pragma once
// The command line of tavrin-catalogue: a command, its options and its
// positional arguments, and the rules every command shares (numbers, the
// catalogue password).

#include "core/settings.h"
#include "db/connection_settings.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::tools {

// A command line the tool does not understand; the usage text follows the message.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::string command;
    std::map<std::string, std::string> options; // name without "--" -> value ("" for a flag)
    std::vector<std::string> positional;

    std::optional<std::string> option(const std::string &name) const;
    bool flag(const std::string &name) const { return options.count(name) > 0; }
};

// Options take a value ("--name value" or "--name=value"); flags take none.
// Unknown options and options given twice are UsageErrors.
Arguments parseArguments(int argc, char **argv, const std::vector<std::string> &options,
                         const std::vector<std::string> &flags = {});

// A non-negative whole number given to an option.
std::int64_t parseCount(const std::string &option, const std::string &text);
std::uint64_t parseUnsigned(const std::string &option, const std::string &text);

// Options every command that opens a database takes.
inline const std::vector<std::string> kPasswordOptions = {"password"};
inline const std::vector<std::string> kPasswordFlags = {"password-stdin"};

// The settings of the tavrin.ini beside a database, read once by each
// command that opens one.
Settings settingsBeside(const std::filesystem::path &database);

// The catalogue password for a database, in this order: --password-stdin
// (the first line of standard input), the environment variable
// TAVRIN_PASSWORD, --password (visible to every user in the process list),
// else the Password of the settings beside the database (settingsBeside()).
std::string databasePassword(const Arguments &args, const Settings &besideDatabase);
// The same without a database: the tavrin.ini beside the tool is the last resort.
std::optional<std::string> givenPassword(const Arguments &args);

// The catalogue a command is given: a file (its password by
// databasePassword()), or a database on a PostgreSQL server named by a
// connection string or URI (db::isServerConninfo), whose password is the
// given one or else that of the tavrin.ini beside the tool.
db::ConnectionSettings catalogueArgument(const Arguments &args, const std::string &catalogue);

// The program directory whose settings, logs and result templates go with a
// catalogue: a file's own directory; for a server's catalogue the
// directory of the tool.
std::filesystem::path catalogueDirectory(const db::ConnectionSettings &catalogue);

} // namespace tavrin::tools
