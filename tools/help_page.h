#pragma once
// The user guide "help.html" that goes beside the program; the toolbar's
// "使用帮助" opens it. UTF-8, with its charset declared in the page.

#include <string_view>

namespace tavrin::tools {

std::string_view helpPageHtml();

} // namespace tavrin::tools
