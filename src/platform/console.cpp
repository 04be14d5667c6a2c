#include "platform/console.h"

#include <unistd.h>

#include "platform/host.h"
#include "platform/scripted_console.h"
#include "platform/terminal_console.h"

namespace brax {

std::unique_ptr<Console> OpenScriptedConsole(const std::string& keys, const std::string& log_path) {
  return std::make_unique<ScriptedConsole>(keys, log_path);
}

std::unique_ptr<Console> OpenConsole() {
  std::string log_path = GetEnvironment("BRAXMOOR_SCREEN_LOG").value_or("");
  std::optional<std::string> keys = GetEnvironment("BRAXMOOR_KEYS");
  if (keys || !isatty(STDOUT_FILENO)) return OpenScriptedConsole(keys.value_or(""), log_path);
  return OpenTerminalConsole(log_path);
}

}  // namespace brax
