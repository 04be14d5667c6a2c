// The switches of the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/run_options.h"

namespace brax {

// What a value that begins with "/" is: on the program's own command line a path, unless it is
// one of the program's switches; among the option words of an archiver command, never a value.
enum class SlashValue { kPathUnlessSwitch, kNone };

// Takes a switch and its value out of the working command line (empty when it has none).
std::string TakeSwitchValue(std::string& command_line, std::string_view switch_name,
                            SlashValue slash = SlashValue::kPathUnlessSwitch);
// Removes every occurrence of a flag switch; true when it was there.
bool TakeSwitchFlag(std::string& command_line, std::string_view switch_name);
// The words of what is left on the command line that are not a copy of a switch ("/KILL/KILL"
// leaves one): unknown switches and stray words.
std::vector<std::string> IgnoredWords(std::string_view rest);
// The switch a word that is none was most likely meant to be ("/IMPROT", "-pack", "/KIL"); empty
// when no switch is near it.
std::string NearestSwitch(std::string_view word);
// The words of a command tail, split at blanks and tabs as the program's arguments are.
std::vector<std::string> SplitCommandTail(std::string_view tail);
// All switches of a command tail, with the defaults applied.
RunOptions ParseCommandLine(std::string command_line);

}  // namespace brax
