/*
 * Turns a blank-separated key script into key codes. ParseKeyScript cuts the script at whitespace
 * and hands each word to KeyCodeFromName. KeyCodeFromName tries, in order, a table name in any
 * case, F1 to F10, a "#N" raw code from -255 to 255, and then a lone UTF-8 character mapped to its
 * CP437 byte. Words that match none give kKeyNone and are dropped.
 */
#include "platform/key_script.h"

#include <cctype>
#include <cstdlib>

#include "platform/console.h"

namespace brax {

namespace {

struct NamedKey {
  const char* name;
  int code;
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", kKeyEnter},
    {"Esc", kKeyEsc},
    {"Tab", kKeyTab},
    {"ShiftTab", kKeyShiftTab},
    {"Backspace", kKeyBackspace},
    {"Ins", kKeyIns},
    {"Del", kKeyDel},
    {"Home", kKeyHome},
    {"End", kKeyEnd},
    {"PgUp", kKeyPgUp},
    {"PgDn", kKeyPgDn},
    {"CtrlPgUp", kKeyCtrlPgUp},
    {"CtrlPgDn", kKeyCtrlPgDn},
    {"Up", kKeyUp},
    {"Down", kKeyDown},
    {"Left", kKeyLeft},
    {"Right", kKeyRight},
    {"AltC", kKeyAltC},
    {"AltZ", kKeyAltZ},
    {"Space", kKeySpace},
};

// Both texts must end together, so "Del" does not match "Delete" and "ent" does not match "Enter".
bool SameWithoutCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

// The code point of a text that is exactly one UTF-8 character, or -1.
long SingleCodePoint(const std::string& s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // The lead byte gives the length, e.g. 0xC3 >> 5 is 6, so two bytes.
  size_t length = b(0) < 0x80 ? 1 : (b(0) >> 5) == 6 ? 2 : (b(0) >> 4) == 14 ? 3 : 4;
  if (s.size() != length) return -1;
  if (length == 1) return b(0);
  // This keeps only the lead byte's payload bits (0x1F, 0x0F or 0x07). For "é" (C3 A9): c = 0x03,
  // then (0x03 << 6) | 0x29 = 0xE9.
  long c = b(0) & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (b(i) & 0x3F);
  }
  return c;
}

}  // namespace

int KeyCodeFromName(const std::string& name) {
  if (name.empty()) return kKeyNone;
  for (const NamedKey& key : kNamedKeys) {
    if (SameWithoutCase(name, key.name)) return key.code;
  }
  // One or two digits only, e.g. "F10" gives n = 10 and kKeyF1 - 9, since F-key codes count
  // downward. A lone "F" is taken later as the letter.
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    bool digits = name.find_first_not_of("0123456789", 1) == std::string::npos;
    int n = digits && name.size() <= 3 ? std::atoi(name.c_str() + 1) : 0;
    if (n >= 1 && n <= 10) return kKeyF1 - (n - 1);
  }
  if (name.size() >= 2 && name[0] == '#') {
    char* end = nullptr;
    long code = std::strtol(name.c_str() + 1, &end, 10);
    // Needs at least one digit and nothing after it, so "#-5" gives -5. "#x" gives no key and is
    // not tried as a character.
    if (*end == '\0' && end != name.c_str() + 1 && code >= -255 && code <= 255) {
      return static_cast<int>(code);
    }
    return kKeyNone;
  }
  long c = SingleCodePoint(name);
  if (c >= 0) {
    int byte = UnicodeToCp437(static_cast<char32_t>(c));
    // A byte of 0 or less counts as no key.
    if (byte > 0) return byte;
  }
  return kKeyNone;
}

std::vector<int> ParseKeyScript(const std::string& script) {
  std::vector<int> keys;
  size_t i = 0;
  while (i < script.size()) {
    while (i < script.size() && std::isspace(static_cast<unsigned char>(script[i]))) ++i;
    size_t start = i;
    while (i < script.size() && !std::isspace(static_cast<unsigned char>(script[i]))) ++i;
    // Only reached after trailing blanks.
    if (i == start) break;
    int code = KeyCodeFromName(script.substr(start, i - start));
    if (code != kKeyNone) keys.push_back(code);
  }
  return keys;
}

}  // namespace brax
