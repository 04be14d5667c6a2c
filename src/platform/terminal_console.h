// The console on a real terminal, drawn through ncursesw.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace brax {

// The terminal itself is taken over only when the program first draws or waits for a key.
std::unique_ptr<Console> OpenTerminalConsole(const std::string& log_path);

}  // namespace brax
