// A small reader home for the intake tests: work, base and settings directories in a temporary
// directory, and a fresh context whose shared state names them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "control/context.h"
#include "support/e2e.h"
#include "support/test_context.h"

namespace brax::test {

struct IntakeHome {
  IntakeHome() {
    work = dir.MakeDir("work") + "/";
    base = dir.MakeDir("base") + "/";
    settings = dir.MakeDir("settings") + "/";
    ctx.state.string(kApiWorkDir) = work;
    ctx.state.string(kApiBaseDir) = base;
    ctx.state.string(kApiSettingsDir) = settings;
    ctx.state.integer(kApiHighestConference) = 16377;
    ctx.conferences.Obtain(ctx.memory);
    ctx.conferences.Clear();
  }
  TempDir dir;
  TestContext tc;
  Context& ctx = tc.ctx;
  std::string work, base, settings;
};

using Conferences = std::vector<std::pair<int, std::string>>;

// Lines 1 to 11 of a control file, with the count line given as text.
inline std::string ControlHeader(const std::string& count_line,
                                 const std::string& user = "JOHN DOE") {
  return "Test Board\r\nAnytown, XX\r\n555-0100\r\nSysop Name\r\n12345,TESTBBS\r\n"
         "12-01-26,10:00:00\r\n" +
         user + "\r\nMAIN\r\n0\r\n0\r\n" + count_line + "\r\n";
}

inline std::string ConferenceLines(const Conferences& conferences) {
  std::string out;
  for (const auto& [number, name] : conferences) {
    out += std::to_string(number) + "\r\n" + name + "\r\n";
  }
  return out;
}

// A whole control file: header, conference pairs, then `tail` (bulletin lines and what follows).
inline std::string ControlText(const Conferences& conferences,
                               const std::string& tail = "WELCOME\r\nNEWS\r\nGOODBYE\r\n",
                               const std::string& user = "JOHN DOE") {
  return ControlHeader(std::to_string(static_cast<int>(conferences.size()) - 1), user) +
         ConferenceLines(conferences) + tail;
}

// 1-based position of the first occurrence of `needle` in `text` at or after `from`.
inline int32_t PositionOf(const std::string& text, const std::string& needle, size_t from = 0) {
  return static_cast<int32_t>(text.find(needle, from)) + 1;
}

}  // namespace brax::test
