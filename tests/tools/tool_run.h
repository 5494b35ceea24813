#pragma once
// Runs the tavrin-catalogue executable in a child process for the tests of
// its commands.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

struct ToolRun {
    int exitCode = -1; // -1 when the tool did not end normally
    std::string out, err;
};

// Runs the tool with the arguments, the text on its standard input and, when
// given, TAVRIN_PASSWORD in its environment (which is otherwise removed).
ToolRun runTool(const std::vector<std::string> &args, const std::string &input = {},
                const std::optional<std::string> &passwordVariable = std::nullopt);

// The same for a copy of the tool elsewhere (whose directory is then its
// program directory), started in a working directory.
ToolRun runToolCopy(const std::filesystem::path &program, const std::filesystem::path &workingDirectory,
                    const std::vector<std::string> &args, const std::optional<std::string> &passwordVariable);

} // namespace tavrin::test
