#pragma once
// Text read character by character exactly as the engine's LIKE operator
// reads it, so that an index built from these characters finds what a
// "field like '%keyword%'" scan finds and nothing else:
//
//  - the text ends at its first NUL byte, wherever its stored length ends;
//  - a byte below 0x80 is that character; a lone continuation byte
//    (0x80..0xBF) is the character of that number;
//  - a lead byte (0xC0 and up) takes every continuation byte after it, as
//    many as there are; a result below 0x80, a surrogate, U+FFFE or U+FFFF
//    reads as U+FFFD (so overlong forms and most broken sequences do);
//  - only A..Z and a..z are the same letter in either case.
//
// Characters become the bytes of index tokens through a prefix-free code of
// every 32-bit value (UTF-8 extended past U+10FFFF), so that two different
// characters, or pairs, never give the same token.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin::textindex {

struct LikeCharacter {
    std::uint32_t code = 0;  // A..Z already folded to a..z
    std::size_t begin = 0;   // byte offsets of the character in the text
    std::size_t end = 0;
};

class LikeReader {
public:
    explicit LikeReader(std::string_view text) : text_(text) {}
    // The next character, or false at the end of the text.
    bool next(LikeCharacter &out);

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// The most bytes encodeCharacter() writes for one character.
inline constexpr std::size_t kMaxCharacterBytes = 7;

// Writes the token bytes of a character to out; returns how many.
std::size_t encodeCharacter(std::uint32_t code, char *out);

} // namespace tavrin::textindex
