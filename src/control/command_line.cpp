#include "control/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "control/text.h"

namespace brax {

namespace {

constexpr int16_t kDefaultMaxDays = 7;

constexpr const char* kSwitchNames[] = {"/IMPORT", "/PACK",  "/FAX",     "/PHONE",
                                        "/AGE",    "/KILL",  "/FOLDERS", "/SETUP",
                                        "/READ",   "/BATCH", "/MAXDAYS", "/MINSIZE"};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && FindNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Whether a word after a switch is another switch rather than a value. On Linux a path begins
// with "/", so only a word that starts with a switch name counts: the name alone, or followed by
// ":", a number, or another switch ("/KILL/KILL"). "/home/me" and "/importdir/x" are values.
bool IsSwitchWord(std::string_view word) {
  for (const char* name : kSwitchNames) {
    std::string_view n(name);
    if (!StartsWithNoCase(word, n)) continue;
    if (word.size() == n.size()) return true;
    char next = word[n.size()];
    if (next == ' ' || next == '\t' || next == ':' || next == '-' || next == '+' || next == '&' ||
        (next >= '0' && next <= '9')) {
      return true;
    }
    if (next == '/' && IsSwitchWord(word.substr(n.size()))) return true;
  }
  return false;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Takes the words that follow the /IMPORT value (which left the rest of the line at `at`), up to
// the next switch.
std::vector<std::string> TakeFollowingWords(std::string& command_line, size_t at) {
  std::vector<std::string> words = SplitWords(std::string_view(command_line).substr(at));
  size_t taken = 0;
  while (taken < words.size() && !IsSwitchWord(words[taken])) ++taken;
  std::string rest;
  for (size_t i = taken; i < words.size(); ++i) rest += " " + words[i];
  command_line.resize(at);
  command_line += rest;
  words.resize(taken);
  return words;
}

// A number switch as typed: whether it was given, and its value text.
struct NumberValue {
  bool given = false;
  std::string text;
};

NumberValue TakeNumberValue(std::string& command_line, std::string_view switch_name) {
  NumberValue value;
  value.given = FindNoCase(command_line, switch_name) != std::string::npos;
  value.text = TakeSwitchValue(command_line, switch_name);
  return value;
}

// Whether the whole text is a number: a sign and digits, or &H and hexadecimal digits.
bool IsWholeNumber(std::string_view text) {
  size_t i = 0;
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
    i = 2;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i == text.size();
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > digits && i == text.size();
}

// The value of a decimal number text, held at +-10^12 so that no text overflows it.
int64_t WideNumber(std::string_view text) {
  if (!text.empty() && text[0] == '&') return ReadNumber(text);
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), 1000000000000);
  }
  return text[0] == '-' ? -value : value;
}

// The line that says which value is used when a number switch's value is missing, not a number
// or outside low-high; empty when the value is used as typed.
std::string NumberValueNote(std::string_view switch_name, const NumberValue& value, int64_t low,
                            int64_t high, const std::string& used) {
  if (!value.given) return std::string();
  std::string typed = std::string(switch_name) + " " + value.text;
  std::string problem;
  if (value.text.empty()) {
    problem = std::string(switch_name) + " has no value";
  } else if (!IsWholeNumber(value.text)) {
    problem = typed + " is not a number";
  } else if (int64_t n = WideNumber(value.text); n < low || n > high) {
    problem = typed + " is out of range (" + std::to_string(low) + "-" + std::to_string(high) + ")";
  } else {
    return std::string();
  }
  return problem + ": " + used;
}

// Edits (a letter added, dropped, changed, or two side by side swapped) that turn a into b.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestSwitch(std::string_view word) {
  const size_t letters = word.find_first_not_of("/-");
  if (letters == std::string_view::npos) return std::string();
  // A word of many letters may be further off than a short one and still be clearly meant.
  const std::string typed = ToUpperAscii(std::string(word.substr(letters)));
  size_t best = typed.size() >= 6 ? 2 : 1;
  std::string nearest;
  for (const char* name : kSwitchNames) {
    const size_t distance = EditDistance(typed, std::string_view(name).substr(1));
    if (distance < best || (distance == best && nearest.empty())) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

std::vector<std::string> SplitCommandTail(std::string_view tail) { return SplitWords(tail); }

std::vector<std::string> IgnoredWords(std::string_view rest) {
  std::vector<std::string> ignored;
  for (std::string& word : SplitWords(rest)) {
    bool copy = false;
    for (const char* name : kSwitchNames) copy |= EqualsNoCase(word, name);
    if (!copy) ignored.push_back(std::move(word));
  }
  return ignored;
}

std::string TakeSwitchValue(std::string& command_line, std::string_view switch_name,
                            SlashValue slash) {
  size_t at = FindNoCase(command_line, switch_name);
  if (at == std::string::npos) return std::string();
  std::string rest = TrimLeft(std::string_view(command_line).substr(at + switch_name.size()));
  command_line.resize(at);
  if (!rest.empty() && rest[0] == ':') rest = TrimLeft(std::string_view(rest).substr(1));
  if (!rest.empty() && rest[0] == '/' && (slash == SlashValue::kNone || IsSwitchWord(rest))) {
    command_line += rest;
    return std::string();
  }
  size_t blank = rest.find(' ');
  if (blank == std::string::npos) return rest;
  command_line += rest.substr(blank);
  return rest.substr(0, blank);
}

bool TakeSwitchFlag(std::string& command_line, std::string_view switch_name) {
  return ReplaceAll(command_line, switch_name, "");
}

RunOptions ParseCommandLine(std::string command_line) {
  size_t first = command_line.find_first_not_of(" \t");
  command_line.erase(0, first == std::string::npos ? command_line.size() : first);
  RunOptions options;
  const size_t import_at = FindNoCase(command_line, "/IMPORT");
  options.import_spec = TakeSwitchValue(command_line, "/IMPORT");
  if (!options.import_spec.empty()) {
    options.more_packets = TakeFollowingWords(command_line, import_at);
  }
  options.pack_name = TakeSwitchValue(command_line, "/PACK");
  options.fax_text = TakeSwitchValue(command_line, "/FAX");
  options.phone_text = TakeSwitchValue(command_line, "/PHONE");
  const NumberValue age = TakeNumberValue(command_line, "/AGE");
  options.age_limit = static_cast<int16_t>(ReadNumber(age.text));
  options.kill_packets = TakeSwitchFlag(command_line, "/KILL");
  options.folders = TakeSwitchFlag(command_line, "/FOLDERS");
  options.setup = TakeSwitchFlag(command_line, "/SETUP");
  options.read_all = TakeSwitchFlag(command_line, "/READ");
  options.batch = TakeSwitchFlag(command_line, "/BATCH");
  const NumberValue max_days = TakeNumberValue(command_line, "/MAXDAYS");
  const NumberValue min_size = TakeNumberValue(command_line, "/MINSIZE");
  options.max_days = static_cast<int16_t>(ReadNumber(max_days.text));
  options.min_size = static_cast<int16_t>(ReadNumber(min_size.text));
  if (options.max_days < 1) options.max_days = kDefaultMaxDays;
  const int16_t typed_min_size = options.min_size;
  if (!options.batch) options.min_size = 0;

  // A value not taken as typed is named, with the value used in its place.
  const std::string age_used =
      options.age_limit > 0 ? "/AGE " + std::to_string(options.age_limit) + " is used"
                            : std::string("no age limit is used (nothing is removed for its age)");
  const std::string size_used =
      typed_min_size > 0
          ? "/MINSIZE " + std::to_string(typed_min_size) + " is used"
          : std::string("no size limit is used (no packet is passed over for its size)");
  for (std::string note :
       {NumberValueNote("/AGE", age, 0, INT16_MAX, age_used),
        NumberValueNote("/MAXDAYS", max_days, 1, INT16_MAX,
                        "/MAXDAYS " + std::to_string(options.max_days) + " is used"),
        NumberValueNote("/MINSIZE", min_size, 0, INT16_MAX, size_used)}) {
    if (!note.empty()) options.value_notes.push_back(std::move(note));
  }
  options.import_mode = !options.import_spec.empty();
  options.rest = TrimLeft(command_line);
  return options;
}

}  // namespace brax
