#pragma once
// The export history "历史纪录.dat" in the program directory: one line per
// export, "%d月%d日%d时%d分:  %s\r\n" with the local month, day, hour and
// minute and the full path of the result file, appended byte for byte.

#include "core/program_files.h"

#include <ctime>
#include <filesystem>
#include <string>

namespace tavrin::results {

// The line for a result path at a local time. A CR or LF in the path (a
// file name may hold them) is written as a space, so that every export
// stays one line.
std::string historyLine(const std::filesystem::path &resultPath, const std::tm &localTime);

// Appends the line for resultPath at the present local time.
void noteExport(const std::filesystem::path &programDirectory, const std::filesystem::path &resultPath);

} // namespace tavrin::results
