// Text helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brax {

// The shared number reader: leading blanks skipped, one sign, decimal digits up to the first
// other character; "&H1F" style text is hexadecimal from its third character. No digits give 0.
int32_t ReadNumber(std::string_view text);

// How far a replacement or a placeholder expansion may make a text grow: only one that would
// never end grows this far, and it stops there.
constexpr size_t kLongestExpansion = 65535;

// Replaces every occurrence of `pattern` (case-blind for a-z, '?' matches any character); after a
// replacement the scan resumes one character after where the match began, so the inserted text
// is searched as well. True when found.
bool ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement);

// Removing blanks always removes NUL bytes as well.
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string Trim(std::string_view text);
std::string_view TrimRightView(std::string_view text);

std::string ToUpperAscii(std::string_view text);
// Cut to `width` or filled with blanks to it.
std::string FitText(std::string_view text, size_t width);
// Right-aligned in `width` (cut on the left when longer is never needed by callers; kept whole).
std::string RightAlign(std::string_view text, size_t width);

// Equal apart from the case of a-z.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Case-blind (a-z) search; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view pattern, size_t from = 0);

}  // namespace brax
