// tavrin-catalogue: the command-line companion of the program. Every job a
// user can start from a window can be run here through the same code, for
// scripting and for tests. Errors go to stderr with exit status 1. The
// hidden command "access-read FILE [TABLE]" serves the program itself: it
// reads an Access file and streams it to stdout (access/access_read.h).

#include "access/access_read.h"
#include "tools/cli/commands.h"

#include <iostream>

int main(int argc, char **argv)
{
    using namespace tavrin::tools;
    if (argc < 2) {
        std::cerr << usageText();
        return 1;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        std::cout << usageText();
        return 0;
    }
    // The program's own reader of Access files in a child process; its
    // arguments are taken as they are (a file name may start with "--").
    if (name == "access-read")
        return tavrin::access::runAccessRead(std::vector<std::string>(argv + 2, argv + argc));
    try {
        for (const Command &command : commands()) {
            if (name == command.name)
                return command.run(parseArguments(argc, argv, command.options, command.flags));
        }
        throw UsageError("unknown command '" + name + "'");
    } catch (const UsageError &e) {
        std::cerr << "tavrin-catalogue: " << e.what() << "\n\n" << usageText();
    } catch (const std::exception &e) {
        std::cerr << "tavrin-catalogue: " << e.what() << "\n";
    }
    return 1;
}
