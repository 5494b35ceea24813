#include "tools/cli/arguments.h"

#include "catalogue/catalogue_database.h"
#include "core/program_dir.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>

namespace tavrin::tools {
namespace {

bool known(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

template <class T>
T parseNumber(const std::string &option, const std::string &text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '-')
        throw UsageError("--" + option + " needs a non-negative whole number, not '" + text + "'");
    return value;
}

} // namespace

std::optional<std::string> Arguments::option(const std::string &name) const
{
    const auto it = options.find(name);
    return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
}

Arguments parseArguments(int argc, char **argv, const std::vector<std::string> &options,
                         const std::vector<std::string> &flags)
{
    Arguments args;
    args.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.starts_with("--") || arg == "--") {
            args.positional.push_back(std::move(arg));
            continue;
        }
        std::string name = arg.substr(2);
        std::string value;
        const auto eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (known(flags, name)) {
            if (eq != std::string::npos)
                throw UsageError("--" + name + " takes no value");
        } else if (!known(options, name)) {
            throw UsageError("unknown option --" + name + " for " + args.command);
        } else if (eq == std::string::npos) {
            if (i + 1 >= argc)
                throw UsageError("--" + name + " needs a value");
            value = argv[++i];
        }
        if (args.options.count(name))
            throw UsageError("--" + name + " given twice");
        args.options[name] = value;
    }
    return args;
}

std::int64_t parseCount(const std::string &option, const std::string &text)
{
    return parseNumber<std::int64_t>(option, text);
}

std::uint64_t parseUnsigned(const std::string &option, const std::string &text)
{
    return parseNumber<std::uint64_t>(option, text);
}

std::optional<std::string> givenPassword(const Arguments &args)
{
    if (args.flag("password-stdin")) {
        std::string line;
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    if (const char *env = std::getenv("TAVRIN_PASSWORD"))
        return std::string(env);
    return args.option("password");
}

Settings settingsBeside(const std::filesystem::path &database)
{
    return Settings::load(std::filesystem::absolute(database).parent_path());
}

std::string databasePassword(const Arguments &args, const Settings &besideDatabase)
{
    if (auto given = givenPassword(args))
        return *given;
    return besideDatabase.password;
}

db::ConnectionSettings catalogueArgument(const Arguments &args, const std::string &catalogue)
{
    if (db::isServerConninfo(catalogue))
        return db::serverDatabase(catalogue, givenPassword(args).value_or(Settings::load(programDirectory()).password));
    const std::filesystem::path file = std::filesystem::absolute(catalogue);
    return catalogueDatabase(file, databasePassword(args, settingsBeside(file)));
}

} // namespace tavrin::tools

namespace tavrin::tools {

std::filesystem::path catalogueDirectory(const db::ConnectionSettings &catalogue)
{
    if (catalogue.engine == db::Engine::Sqlite)
        return std::filesystem::absolute(catalogue.file).parent_path();
    return programDirectory();
}

} // namespace tavrin::tools
