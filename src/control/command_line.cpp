#include "control/command_line.h"

#include <algorithm>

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

}  // namespace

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
  options.age_limit = static_cast<int16_t>(ReadNumber(TakeSwitchValue(command_line, "/AGE")));
  options.kill_packets = TakeSwitchFlag(command_line, "/KILL");
  options.folders = TakeSwitchFlag(command_line, "/FOLDERS");
  options.setup = TakeSwitchFlag(command_line, "/SETUP");
  options.read_all = TakeSwitchFlag(command_line, "/READ");
  options.batch = TakeSwitchFlag(command_line, "/BATCH");
  options.max_days = static_cast<int16_t>(ReadNumber(TakeSwitchValue(command_line, "/MAXDAYS")));
  options.min_size = static_cast<int16_t>(ReadNumber(TakeSwitchValue(command_line, "/MINSIZE")));
  if (options.max_days < 1) options.max_days = kDefaultMaxDays;
  if (!options.batch) options.min_size = 0;
  options.import_mode = !options.import_spec.empty();
  options.rest = TrimLeft(command_line);
  return options;
}

}  // namespace brax
