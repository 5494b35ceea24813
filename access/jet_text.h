#pragma once
// Text as Jet 4 and ACE store it: UTF-16LE, or Access's compressed form of
// it (the marker FF FE, then runs of one-byte characters and of two-byte
// characters, each change of run marked by a zero byte).

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::access::jet {

// UTF-16 code units of UTF-8 text; nullopt for bytes that are not UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::u16string> utf16FromUtf8(std::string_view utf8);

// The stored bytes of a text value. With compress, the compressed form is
// chosen when it is shorter and can hold the text (a character whose low
// byte is zero cannot be written in it), as Access does for columns with
// Unicode compression. In that form every character below U+0100 stands in
// a one-byte run, so that no zero byte occurs but those that change the
// mode: every reader of the form reads it alike.
std::string encodeText(const std::u16string &text, bool compress);

// UTF-8 text of stored bytes in either form (names in table definitions).
std::string decodeText(std::string_view stored);

} // namespace tavrin::access::jet
