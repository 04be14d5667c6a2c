// The headless console: draws nothing, waits for nothing, takes its keys from a script.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/screen_log.h"

namespace brax {

class ScriptedConsole : public Console {
 public:
  ScriptedConsole(const std::string& keys, const std::string& log_path);
  ~ScriptedConsole() override;

  void Changed() override {}
  int WaitKey() override;
  int WaitKeyFor(uint32_t ticks) override;
  int PollKey() override;
  void Tone(int hz, int ticks) override { log_.WriteTone(hz, ticks); }
  void Bell() override { log_.WriteBell(); }
  // The screen as an external command starts is logged: what the user sees while it runs.
  void SuspendForCommand() override;
  void ResumeAfterCommand() override {}
  void Close() override;

 private:
  // The script stands for keys pressed later, so emptying the keyboard buffer never takes one.
  bool NextKey(int* key);

  std::vector<int> keys_;
  size_t next_ = 0;
  ScreenLog log_;
  bool closed_ = false;
};

}  // namespace brax
