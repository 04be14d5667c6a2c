// /SETUP in a real terminal: tmux runs the program, real key sequences drive the editor, the
// pane is captured with its colours, and the terminal must be left as it was found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

using namespace std::chrono_literals;

bool HaveTmux() { return RunShell("/", "command -v tmux >/dev/null 2>&1").exit_code == 0; }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// One tmux server of our own (its own socket), killed with everything in it at the end.
class TmuxSession {
 public:
  TmuxSession(const std::string& cwd, const std::string& command)
      : cwd_(cwd), socket_("braxsetup" + std::to_string(getpid())) {
    Tmux("-f /dev/null -u new-session -d -x 80 -y 25 -s t " + Quote(command));
  }
  ~TmuxSession() { Tmux("kill-server"); }

  std::string Tmux(const std::string& args) const {
    return RunShell(cwd_, "tmux -L " + socket_ + " " + args + " 2>/dev/null").output;
  }
  void Send(const std::string& keys) const { Tmux("send-keys -t t " + keys); }
  std::string Capture(bool colours = false) const {
    return Tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t t");
  }
  static std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

 private:
  std::string cwd_;
  std::string socket_;
};

// Waits for a key counted by the screen log, written each time the program waits for one.
int KeyWaits(const std::string& log_path) {
  std::ifstream in(log_path);
  int waits = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("--- frame", 0) == 0 && line.size() >= 4 &&
        line.compare(line.size() - 4, 4, " key") == 0) {
      ++waits;
    }
  }
  return waits;
}

// Row `row` (from 1) of a captured pane.
std::string PaneRow(const std::string& capture, int row) {
  size_t start = 0;
  for (int r = 1; r < row && start != std::string::npos; ++r) {
    start = capture.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  std::string line = capture.substr(start, capture.find('\n', start) - start);
  line.resize(80, ' ');
  return line;
}

std::string Record(uint8_t bits0, int16_t keep_days) {
  std::string r(10, '\0');
  r[0] = static_cast<char>(bits0);
  r[4] = static_cast<char>(keep_days & 0xFF);
  r[5] = static_cast<char>(keep_days >> 8);
  return r;
}

TEST(SetupTmuxE2e, EditsInARealTerminalAndRestoresIt) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ImportHome home("string 10 = TESTBBS\n");
  FixtureControl control;
  for (int n = 1; n <= 3; ++n) control.conferences.push_back({n, "Conf " + std::to_string(n)});
  home.dir.MakeDir("home/bbs/TESTBBS");
  WriteFileBytes(home.base + "CONTROL.DAT", ControlFile(control));
  const std::string database = Record(0, 9999) + Record(0xC0, 7) + Record(0xC0, 7) +
                               Record(0xC0, 7) + Record(0xC0, 7) + Record(0xC0, 7);
  WriteFileBytes(home.settings + "DATABASE.DAT", database);
  WriteFileBytes(home.home + "BRAXMOOR.HLP", ReadFileBytes(BuiltHelpFile()));
  const std::string log = home.screen_log();

  // The pause before the program lets keys be typed ahead; the first wait must drop them.
  const std::string command =
      "unset BRAXMOOR_KEYS; stty -a > stty.before; sleep 1; "
      "BRAXMOOR_SCREEN_LOG=" +
      log + " " + BraxmoorBinary() + " /SETUP; stty -a > stty.after; echo BRAXDONE; exec sleep 600";
  TmuxSession tmux(home.home, command);
  tmux.Send("Space Space");

  int waits = 0;
  auto next_wait = [&] {
    ++waits;
    bool ok = WaitUntil([&] { return KeyWaits(log) >= waits; });
    std::this_thread::sleep_for(300ms);  // the wait empties the keyboard buffer before reading
    return ok;
  };

  ASSERT_TRUE(next_wait()) << tmux.Capture();
  const std::string first = tmux.Capture(true);
  EXPECT_NE(first.find("┌───"), std::string::npos) << first;
  EXPECT_NE(first.find("TESTBBS                    Import"), std::string::npos);
  EXPECT_NE(first.find("Personal msg"), std::string::npos);
  EXPECT_NE(first.find("[44m"), std::string::npos);  // white on blue at the top
  EXPECT_NE(first.find("[41m"), std::string::npos);  // red at the bottom

  tmux.Send("Down");
  ASSERT_TRUE(next_wait());
  tmux.Send("Space");
  ASSERT_TRUE(next_wait());
  const std::string row7 = PaneRow(tmux.Capture(), 7);
  EXPECT_EQ(row7.substr(3, 8), "    1 Co") << row7;
  EXPECT_EQ(row7.substr(40, 3), "No ") << row7;

  tmux.Send("F1");
  ASSERT_TRUE(next_wait());
  EXPECT_NE(tmux.Capture().find("CONFERENCE SETTINGS"), std::string::npos) << tmux.Capture();

  tmux.Send("Escape");
  ASSERT_TRUE(next_wait());
  EXPECT_EQ(tmux.Capture().find("CONFERENCE SETTINGS"), std::string::npos);

  tmux.Send("Escape c");  // Alt+C as a terminal sends it
  ASSERT_TRUE(next_wait());
  EXPECT_NE(tmux.Capture().find("Copy the settings of 1 Conf 1"), std::string::npos)
      << tmux.Capture();

  tmux.Send("Escape");  // ends the range dialog
  ASSERT_TRUE(next_wait());
  EXPECT_EQ(tmux.Capture().find("Copy the settings"), std::string::npos);

  tmux.Send("Escape");  // saves and leaves
  ASSERT_TRUE(WaitUntil([&] { return tmux.Capture().find("BRAXDONE") != std::string::npos; }))
      << tmux.Capture();

  // The typed-ahead Spaces were dropped; the Space on conference 1 cleared its purge-read bit.
  std::string expected = database;
  expected[20] = static_cast<char>(0x80);
  EXPECT_EQ(ReadFileBytes(home.settings + "DATABASE.DAT"), expected);

  EXPECT_EQ(ReadFileBytes(home.home + "stty.before"), ReadFileBytes(home.home + "stty.after"));
  EXPECT_EQ(tmux.Tmux("display -p -t t '#{cursor_flag} #{alternate_on}'"), "1 0\n");
}

}  // namespace
}  // namespace brax::test
