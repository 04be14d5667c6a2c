/*
 * ASCII text helpers shared across the program: a number reader for signed decimal or &-prefixed
 * hexadecimal, case-blind comparison and search, replacement with a '?' wildcard and a growth cap,
 * trimming of blanks and NUL bytes, upper-casing, and fitting text to a width. Case folding
 * touches only a-z, so no result depends on the locale.
 */
#include "control/text.h"

#include <cctype>

namespace brax {

namespace {

// Only a-z are shifted, by the ASCII case distance; every other byte, including those above 127,
// passes unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsBlankOrNul(char c) { return c == ' ' || c == '\0'; }

}  // namespace

int32_t ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '&') {
    // &H1F: hexadecimal from the third character.
    uint32_t value = 0;
    // The character after '&' is skipped unread, whatever it is; for "&H1F" the digits 1 and F
    // give 1*16+15 = 31, and the first non-hex character ends the number.
    for (size_t j = i + 2; j < text.size(); ++j) {
      char c = UpperAscii(text[j]);
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        break;
      }
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic makes a number too long for 32 bits wrap rather than overflow; "-12x"
  // reads 12, stops at 'x', and negation through 0u then gives -12.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

size_t FindNoCase(std::string_view text, std::string_view pattern, size_t from) {
  // An empty pattern is never found, and a start at or past the end also gives npos because the
  // loop never runs.
  if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + pattern.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && UpperAscii(text[i + k]) == UpperAscii(pattern[k])) ++k;
    if (k == pattern.size()) return i;
  }
  return std::string_view::npos;
}

bool ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return false;
  bool found = false;
  // A replacement that holds the pattern past its first character would be found again without
  // end; only a text grown that far is left as it stands.
  const size_t limit = text.size() + replacement.size() + kLongestExpansion;
  size_t i = 0;
  while (i + pattern.size() <= text.size() && text.size() <= limit) {
    size_t k = 0;
    // '?' is a wildcard only in the pattern, never in the text; with pattern "?B" and replacement
    // "x", "AB" becomes "x".
    while (k < pattern.size() &&
           (pattern[k] == '?' || UpperAscii(text[i + k]) == UpperAscii(pattern[k]))) {
      ++k;
    }
    if (k == pattern.size()) {
      text.replace(i, pattern.size(), replacement);
      found = true;
    }
    // Also after a replacement the scan resumes one character after where the match began.
    ++i;
  }
  return found;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view TrimRightView(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlankOrNul(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string TrimRight(std::string_view text) { return std::string(TrimRightView(text)); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string TrimLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlankOrNul(text[start])) ++start;
  return std::string(text.substr(start));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// "AB" at width 4 gives "AB  "; "ABCDE" at width 3 gives "ABC".
std::string FitText(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string RightAlign(std::string_view text, size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

}  // namespace brax
