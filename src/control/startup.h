// Start-up, command line and mode dispatch.
#pragma once

#include <string>
#include <string_view>

#include "control/command_line.h"
#include "control/context.h"
#include "control/run_options.h"

namespace brax {

// The whole run: switches, shared state, message texts, one mode, "/STOP", closing report.
int RunProgram(int argc, char** argv);

// Hands a command to the reader's resident service (API integer 336), with switch value 41 in CX;
// nothing happens when there is none.
void SendToResident(const SharedState& state, std::string_view command);

}  // namespace brax
