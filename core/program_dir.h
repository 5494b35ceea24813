#pragma once
#include <filesystem>

namespace tavrin {
// The directory of the running executable, where the program's data files
// live (class.mdb, testlevel.bin, years.ini, sr.mdb, help.html, tavrin.ini).
std::filesystem::path programDirectory();
} // namespace tavrin
