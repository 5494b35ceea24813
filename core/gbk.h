#pragma once
// GBK text at the edges of the program. Inside, text is UTF-8 (std::string) or
// QString; it becomes GBK bytes exactly where bytes leave or enter: the tree
// file, text results, logs, the task record and the export history.
// The converter is GB18030, a superset of GBK, so no character is lost.

#include <string>
#include <string_view>

namespace tavrin {

// UTF-8 -> GBK bytes. Invalid UTF-8 sequences are replaced by '?'.
std::string toGbk(std::string_view utf8);
// GBK bytes -> UTF-8. Undecodable bytes are replaced by U+FFFD.
std::string fromGbk(std::string_view gbk);


// Length in bytes of the GBK/GB18030 character that starts at gbk[pos].
std::size_t gbkCharLength(std::string_view gbk, std::size_t pos);
// The longest prefix of gbk that is at most maxBytes long and ends at a
// character boundary.
std::string_view gbkPrefix(std::string_view gbk, std::size_t maxBytes);
// The longest prefix of a UTF-8 text whose GBK form is at most maxBytes long.
std::string truncateToGbkBytes(std::string_view utf8, std::size_t maxBytes);

// Compares two texts by their GBK bytes, ASCII letters folded to upper case;
// a prefix sorts first. Negative, zero or positive like strcmp.
int compareGbkNoCase(std::string_view utf8a, std::string_view utf8b);
int compareGbkBytesNoCase(std::string_view gbkA, std::string_view gbkB);

} // namespace tavrin
