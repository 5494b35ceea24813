#pragma once
// Comparing names as Access and SQLite compare them: the ASCII letters in
// either case, every other byte as it is.

#include <string>
#include <string_view>

namespace tavrin {

constexpr char foldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with its ASCII letters folded to upper case: a key under which
// names that compare equal above are one.
inline std::string foldedAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = foldAscii(c);
    return out;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    return true;
}

} // namespace tavrin
