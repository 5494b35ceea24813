#pragma once
// The hidden command "access-read FILE [TABLE]" of tavrin-catalogue: reads an
// Access file in this process and writes its table list, or one table, to
// stdout in the layout of access/access_frame.h. The program uses it to
// read Access files the user chooses in a child process
// (access/access_isolated.h), so that a fault inside libmdb ends only
// this command.

#include <string>
#include <vector>

namespace tavrin::access {

// arguments: FILE, or FILE and TABLE. Returns the exit status: 0 when all
// was written, 1 after an error, whose message goes to stderr, 2 for wrong
// arguments.
int runAccessRead(const std::vector<std::string> &arguments);

} // namespace tavrin::access
