/*
 * Plays a parsed key script as input with no screen. Each wait logs a frame, then takes the next
 * scripted key. Once the script runs out, WaitKey gets Esc, while timed waits and polls get no
 * key.
 */
#include "platform/scripted_console.h"

#include "platform/key_script.h"

namespace brax {

ScriptedConsole::ScriptedConsole(const std::string& keys, const std::string& log_path)
    : keys_(ParseKeyScript(keys)), log_(log_path) {}

ScriptedConsole::~ScriptedConsole() { Close(); }

bool ScriptedConsole::NextKey(int* key) {
  if (next_ >= keys_.size()) return false;
  *key = keys_[next_++];
  return true;
}

int ScriptedConsole::WaitKey() {
  log_.WriteFrame(screen_, "key");
  int key;
  return NextKey(&key) ? key : kKeyEsc;
}

// The tick count is ignored, so the wait returns at once.
int ScriptedConsole::WaitKeyFor(uint32_t /*ticks*/) {
  log_.WriteFrame(screen_, "timed");
  int key;
  return NextKey(&key) ? key : kKeyNone;
}

// A frame is logged only when a key is taken, so empty polls add none.
int ScriptedConsole::PollKey() {
  int key;
  if (!NextKey(&key)) return kKeyNone;
  log_.WriteFrame(screen_, "poll");
  return key;
}

void ScriptedConsole::SuspendForCommand() { log_.WriteFrame(screen_, "command"); }

void ScriptedConsole::Close() {
  if (closed_) return;
  closed_ = true;
  log_.WriteFrame(screen_, "exit");
}

}  // namespace brax
