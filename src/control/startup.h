// Start-up, command line and mode dispatch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/command_line.h"
#include "control/context.h"
#include "control/run_options.h"

namespace brax {

// The program: `--bridge DIR...` runs the DOS bridge service, anything else one run on the
// console the environment asks for.
int RunProgram(int argc, char** argv);

// Opens the console of a run once its shared state is accepted.
using ConsoleOpener = std::function<std::unique_ptr<Console>()>;
// The whole run: switches, shared state, message texts, one mode, "/STOP", closing report.
int RunProgram(const std::vector<std::string>& args, const ConsoleOpener& open_console);

// Hands a command to the reader's resident service (API integer 336), with switch value 41 in CX;
// nothing happens when there is none.
void SendToResident(const SharedState& state, std::string_view command);

}  // namespace brax
