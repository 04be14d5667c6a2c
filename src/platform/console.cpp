/*
 * Builds the console: a scripted one when BRAXMOOR_KEYS is set (even empty) or standard output is
 * not a terminal, otherwise a terminal one; both get the BRAXMOOR_SCREEN_LOG path. It also waits a
 * number of timer ticks for a key.
 */
#include "platform/console.h"

#include <unistd.h>

#include "platform/host.h"
#include "platform/scripted_console.h"
#include "platform/terminal_console.h"

namespace brax {

std::unique_ptr<Console> OpenScriptedConsole(const std::string& keys, const std::string& log_path) {
  return std::make_unique<ScriptedConsole>(keys, log_path);
}

int WaitTicksForKey(uint32_t ticks, const std::function<int(int)>& read_key) {
  uint32_t start = TimerTicks();
  int key = kKeyNone;
  // Unsigned subtraction keeps `passed` right across a wrap of TimerTicks. Zero ticks make no call
  // and return kKeyNone.
  for (uint32_t passed = 0; passed < ticks && key == kKeyNone; passed = TimerTicks() - start) {
    // For example, 18 ticks left give 180000 / 182 + 1 = 990. The + 1 means read_key is never
    // passed 0.
    key = read_key(static_cast<int>((ticks - passed) * 10000ULL / 182) + 1);
  }
  return key;
}

std::unique_ptr<Console> OpenConsole() {
  std::string log_path = GetEnvironment("BRAXMOOR_SCREEN_LOG").value_or("");
  std::optional<std::string> keys = GetEnvironment("BRAXMOOR_KEYS");
  if (keys || !isatty(STDOUT_FILENO)) return OpenScriptedConsole(keys.value_or(""), log_path);
  return OpenTerminalConsole(log_path);
}

}  // namespace brax
