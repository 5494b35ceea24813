#pragma once
// The empty Access result template (data/sr-access.mdb: a Jet 4 file with
// the table 挑书结果), built into the tool so that a demo set can be written
// anywhere.

#include <string_view>

namespace tavrin::tools {

std::string_view accessResultTemplateBytes();

} // namespace tavrin::tools
