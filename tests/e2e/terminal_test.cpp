// The real binary on a real terminal (tmux): colours, box-drawing glyphs, keys, and the terminal
// handed back as it was found, with the last screen left on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The command that runs one disabled test of this binary (empty when the binary cannot be
// found): the tests whose process must own a terminal run themselves that way inside tmux.
std::string DisabledTestCommand(const std::string& test_name) {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  self[length] = '\0';
  return std::string("'") + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + test_name;
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A tmux server of its own, with one 80x25 session that runs braxmoor from a small script.
class TmuxTerminal {
 public:
  explicit TmuxTerminal(const std::string& cwd, int columns = 80, int rows = 25)
      : cwd_(cwd),
        socket_("braxterm-" + std::to_string(getpid()) + "-" + std::to_string(++servers_)),
        size_("-x " + std::to_string(columns) + " -y " + std::to_string(rows)) {}
  ~TmuxTerminal() { Tmux("kill-server"); }

  static bool Available() { return RunShell("/", "command -v tmux").exit_code == 0; }

  // Runs the program with `args` and `env` in the session. The script records the terminal
  // settings before and after, the exit code, and then keeps the pane open; it outlives a Ctrl+C
  // (its trap is its own: the program gets SIGINT as usual).
  void Start(const std::string& args, const std::string& env, const std::string& term = "") {
    StartProgram("'" + BraxmoorBinary() + "' " + args, env, term);
  }
  // Runs any command line in the session the same way.
  void StartProgram(const std::string& command, const std::string& env,
                    const std::string& term = "") {
    std::string script = "trap : INT\ncd '" + cwd_ + "' || exit 1\n" +
                         "stty -g > stty.before\n"
                         "env -i PATH=\"$PATH\" TERM=" +
                         (term.empty() ? "\"$TERM\"" : term) + " LANG=C.UTF-8 " + env + " " +
                         command +
                         "\n"
                         "code=$?\n"
                         "stty -g > stty.after\n"
                         "echo $code > exit.tmp && mv exit.tmp exit.code\n"
                         "exec sleep 600\n";
    WriteFileBytes(cwd_ + "/run.sh", script);
    Tmux("new-session -d " + size_ + " -s brax 'sh \"" + cwd_ + "/run.sh\"'");
  }
  // The visible pane; with `colours` the escape sequences of its cells; with `history` the lines
  // scrolled off above it as well.
  std::string Capture(bool colours, bool history = false) {
    return Tmux(std::string("capture-pane -p -J -t brax") + (colours ? " -e" : "") +
                (history ? " -S -100" : ""));
  }
  std::string Format(const std::string& format) {
    std::string out = Tmux("display-message -p -t brax '" + format + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void SendKeys(const std::string& keys) { Tmux("send-keys -t brax " + keys); }

 private:
  std::string Tmux(const std::string& command) {
    return RunShell(cwd_, "tmux -L " + socket_ + " -f /dev/null " + command).output;
  }
  static inline int servers_ = 0;  // each terminal gets a server of its own
  std::string cwd_;
  std::string socket_;
  std::string size_;
};

class TerminalE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxTerminal::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  std::string Env() {
    return "BRAXMOOR_CLOCK='" + std::string(kFixtureClock) + "' BRAXMOOR_SCREEN_LOG='" +
           home_.screen_log() + "'";
  }
  bool Finished() { return std::filesystem::exists(home_.home + "exit.code"); }
  // The frames of the screen log written in full so far (the program may be writing one).
  std::vector<ScreenFrame> Frames(const std::string& reason) {
    std::vector<ScreenFrame> frames;
    if (!std::filesystem::exists(home_.screen_log())) return frames;
    std::string bytes = ReadFileBytes(home_.screen_log());
    size_t last = bytes.rfind("--- frame ");
    bool last_complete =
        last == std::string::npos ||
        std::count(bytes.begin() + static_cast<std::ptrdiff_t>(last), bytes.end(), '\n') >= 52;
    std::vector<ScreenFrame> all = ReadScreenLog(home_.screen_log()).frames;
    if (!last_complete && !all.empty()) all.pop_back();
    for (auto& f : all) {
      if (f.reason == reason) frames.push_back(f);
    }
    return frames;
  }

  void ClosingScreen(const std::string& term);

  ImportHome home_{"integer 98 = 1\n"};
};

// The background colour in effect where `needle` first stands in a capture with escape sequences
// (tmux writes a sequence only where the colours change): 41 red, 47 light grey, 44 blue; -1
// for the default, 0 when the needle is missing.
int BackgroundAt(const std::string& capture, const std::string& needle) {
  size_t target = capture.find(needle);
  if (target == std::string::npos) return 0;
  int background = -1;
  std::regex sequence("\x1b\\[([0-9;]*)m");
  auto end = capture.begin() + static_cast<std::ptrdiff_t>(target);
  for (auto it = std::sregex_iterator(capture.begin(), end, sequence); it != std::sregex_iterator();
       ++it) {
    std::vector<int> params;
    std::string text = (*it)[1].str();
    size_t pos = 0;
    do {
      size_t next = text.find(';', pos);
      std::string p = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      params.push_back(p.empty() ? 0 : std::stoi(p));
      pos = next == std::string::npos ? text.size() + 1 : next + 1;
    } while (pos <= text.size());
    for (size_t i = 0; i < params.size(); ++i) {
      int p = params[i];
      if (p == 0 || p == 49) background = -1;
      if (p >= 40 && p <= 47) background = p;
      if (p >= 100 && p <= 107) background = p - 60;
      if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
        if (p == 48) background = params[i + 2] < 8 ? 40 + params[i + 2] : params[i + 2];
        i += 2;
      }
    }
  }
  return background;
}

// Eight colours (tmux's own "screen") and sixteen of 256 (tmux-256color) take different paths.
TEST_F(TerminalE2e, ClosingScreenInColourThenLeftBehindOnARestoredTerminal) {
  for (const std::string term : {"screen", "tmux-256color"}) {
    SCOPED_TRACE(term);
    if (RunShell("/", "infocmp " + term).exit_code != 0) continue;
    std::filesystem::remove(home_.screen_log());
    std::filesystem::remove(home_.home + "exit.code");
    ClosingScreen(term);
  }
}

void TerminalE2e::ClosingScreen(const std::string& term) {
  const std::string message = BuiltMessage(40);
  const std::string heading = "BRAXMOOR, packet companion of Gildra\u00B2";
  TmuxTerminal terminal(home_.home);
  terminal.Start("/IMPORT x.qwk", Env(), term);

  // The closing screen waits for a key: full screen, alternate screen, cursor hidden.
  ASSERT_TRUE(WaitFor([&] { return Frames("timed").size() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return terminal.Capture(false).find(message) != std::string::npos; }))
      << terminal.Capture(false);
  std::vector<std::string> rows = Lines(terminal.Capture(false));
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(RightTrimmed(rows[11]), std::string((80 - message.size()) / 2, ' ') + message);
  EXPECT_NE(rows[1].find(heading), std::string::npos) << rows[1];
  std::string coloured = terminal.Capture(true);
  EXPECT_EQ(BackgroundAt(coloured, message), 41) << coloured;  // yellow on red
  EXPECT_EQ(BackgroundAt(coloured, heading), 47) << coloured;  // black on light grey
  EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "1 0");
  EXPECT_FALSE(Finished());

  // A key ends the wait long before its ten seconds.
  terminal.SendKeys("Space");
  ASSERT_TRUE(WaitFor([&] { return Finished(); }, 5000));
  EXPECT_EQ(ReadFileBytes(home_.home + "exit.code"), "0\n");
  EXPECT_EQ(ReadFileBytes(home_.home + "stty.after"), ReadFileBytes(home_.home + "stty.before"));
  EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "0 1");

  // The last screen stays on the terminal, printed once, in its colours; standard error gives
  // the final message once more below it.
  std::string after = terminal.Capture(false, true);
  EXPECT_NE(after.find(heading), std::string::npos) << after;
  size_t first = after.find(message);
  ASSERT_NE(first, std::string::npos) << after;
  const size_t echo = after.find("\nbraxmoor: " + message + "\n", first);
  EXPECT_NE(echo, std::string::npos) << after;
  EXPECT_EQ(after.find(message, first + 1), echo + 11);
  EXPECT_EQ(after.find(message, echo + 11 + 1), std::string::npos);
  std::string coloured_after = terminal.Capture(true, true);
  EXPECT_EQ(BackgroundAt(coloured_after, message), 41) << coloured_after;
  EXPECT_EQ(BackgroundAt(coloured_after, heading), 47) << coloured_after;

  ScreenLog log = ReadScreenLog(home_.screen_log());
  ASSERT_EQ(log.frames.size(), 2u);
  EXPECT_EQ(log.frames[0].reason, "timed");
  EXPECT_EQ(log.frames[1].reason, "exit");
  EXPECT_EQ(log.tones.size(), 10u);
}

TEST_F(TerminalE2e, EditorFramesKeysAndTheCellModelAgree) {
  FixtureControl control;
  for (int n = 1; n <= 20; ++n) control.conferences.push_back({n, "Conf " + std::to_string(n)});
  home_.dir.MakeDir("home/bbs/TESTBBS");
  WriteFileBytes(home_.base + "CONTROL.DAT", ControlFile(control));
  home_.WriteState("string 10 = TESTBBS\n");

  TmuxTerminal terminal(home_.home);
  terminal.Start("/SETUP", Env());
  auto key_frames = [&] { return Frames("key"); };
  // The terminal shows exactly the cells of the frame the program waits on.
  auto shows = [&](const ScreenFrame& frame) {
    std::vector<std::string> rows = Lines(terminal.Capture(false));
    if (rows.size() < 25) return false;
    for (int row = 1; row <= 25; ++row) {
      if (RightTrimmed(rows[row - 1]) != RightTrimmed(frame.Row(row))) return false;
    }
    return true;
  };

  ASSERT_TRUE(WaitFor([&] { return key_frames().size() == 1; }));
  ScreenFrame first = key_frames()[0];
  EXPECT_EQ(first.Text(1, 1, 1), "\u250C");
  EXPECT_TRUE(WaitFor([&] { return shows(first); })) << terminal.Capture(false);
  EXPECT_EQ(BackgroundAt(terminal.Capture(true), "\u250C"), 44);  // 0x1F: white on blue

  terminal.SendKeys("NPage");
  ASSERT_TRUE(WaitFor([&] { return key_frames().size() == 2; }));
  ScreenFrame second = key_frames()[1];
  EXPECT_EQ(second.Text(6, 4, 18), "   14 Conf 14     ");
  EXPECT_TRUE(WaitFor([&] { return shows(second); })) << terminal.Capture(false);

  terminal.SendKeys("Escape");
  ASSERT_TRUE(WaitFor([&] { return Finished(); }, 5000));
  EXPECT_EQ(ReadFileBytes(home_.home + "stty.after"), ReadFileBytes(home_.home + "stty.before"));
  EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "0 1");
}

TEST_F(TerminalE2e, SmallerTerminalShowsWhatFits) {
  const std::string message = BuiltMessage(40);
  TmuxTerminal terminal(home_.home, 60, 20);
  terminal.Start("/IMPORT x.qwk", Env());
  ASSERT_TRUE(WaitFor([&] { return Frames("timed").size() == 1; }));
  const ScreenFrame frame = Frames("timed")[0];
  auto shows_top_left = [&] {
    std::vector<std::string> rows = Lines(terminal.Capture(false));
    if (rows.size() < 20) return false;
    for (int row = 1; row <= 20; ++row) {
      if (RightTrimmed(rows[row - 1]) != RightTrimmed(frame.Text(row, 1, 60))) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitFor(shows_top_left)) << terminal.Capture(false);
  terminal.SendKeys("Enter");
  ASSERT_TRUE(WaitFor([&] { return Finished(); }, 5000));
  EXPECT_EQ(ReadFileBytes(home_.home + "exit.code"), "0\n");
  EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "0 1");
  // The last screen is printed cut to the terminal's width: no line wraps. Below it, standard
  // error gives the final message whole and says how large the terminal must be.
  std::string after = terminal.Capture(false, true);
  const size_t own = after.find("braxmoor: ");
  ASSERT_NE(own, std::string::npos) << after;
  EXPECT_NE(after.find(frame.Text(12, 1, 60)), std::string::npos) << after;
  EXPECT_EQ(after.substr(0, own).find(message), std::string::npos);
  EXPECT_NE(after.find("braxmoor: " + message +
                           "\nbraxmoor: the terminal is 60x20 (columns x rows); "
                           "the screen needs 80x25, so part of it was cut off\n",
                       own),
            std::string::npos)
      << after;
}

// The archiver runs with the terminal handed over to it; the run still ends on its last screen.
// With two packets, the second of which brings new conference names: the box of the base's
// control file rewrite is gone from the last screen, and a summary line a packet follows it.
TEST_F(TerminalE2e, ImportThroughTheArchiverLeavesItsLastScreen) {
  home_.WriteState("string 10 = TESTBBS\n");
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Chat"}};
  PacketFiles files = PacketWithIndexes({PacketMessage(0, "1", 2), PacketMessage(1, "2", 3)});
  files["CONTROL.DAT"] = ControlFile(control);
  home_.ZipPacket("TERM.QWK", files);
  control.conferences.emplace_back(2, "News");
  files = PacketWithIndexes({PacketMessage(2, "3", 2)});
  files["CONTROL.DAT"] = ControlFile(control);
  home_.ZipPacket("TERM2.QWK", files);

  TmuxTerminal terminal(home_.home, 80, 25);
  terminal.Start("/IMPORT '" + home_.inbox + "*.QWK'", Env());
  ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  EXPECT_EQ(ReadFileBytes(home_.home + "exit.code"), "0\n");
  EXPECT_EQ(ReadFileBytes(home_.home + "stty.after"), ReadFileBytes(home_.home + "stty.before"));
  EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_FALSE(home_.Base("MESSAGES.DAT").empty());

  std::vector<ScreenFrame> exit = Frames("exit");
  ASSERT_EQ(exit.size(), 1u);
  std::string after = terminal.Capture(false, true);
  int framed_rows = 0;
  size_t screen_end = 0;
  for (int row = 1; row <= 25; ++row) {
    std::string text = RightTrimmed(exit[0].Row(row));
    EXPECT_EQ(text.find(BuiltMessage(10)), std::string::npos) << text;
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    SCOPED_TRACE(row);
    size_t at = after.find(text);
    EXPECT_NE(at, std::string::npos) << after;
    if (at != std::string::npos) screen_end = std::max(screen_end, at + text.size());
    if (text.find("\u2502") != std::string::npos) ++framed_rows;
  }
  EXPECT_GT(framed_rows, 5);
  EXPECT_NE(home_.Base("CONTROL.DAT").find("News"), std::string::npos);
  const std::string summary =
      kFixtureStamp + ("packet " + home_.inbox) +
      "TERM.QWK: from Test Board (TESTBBS); 2 messages stored, " +
      "0 personal, 2 conferences; renamed to TERM.!WK\n" + kFixtureStamp + "packet " + home_.inbox +
      "TERM2.QWK: from Test Board (TESTBBS); 1 message stored, 0 personal, 1 conference; " +
      "renamed to TERM2.!WK\n";
  EXPECT_NE(after.find(summary, screen_end), std::string::npos) << after;
}

TEST_F(TerminalE2e, UnknownTerminalTypeStillLeavesTheLastScreen) {
  TmuxTerminal terminal(home_.home);
  terminal.Start("/IMPORT x.qwk", Env(), "no-such-terminal");
  ASSERT_TRUE(WaitFor([&] { return Finished(); }, 5000));
  EXPECT_EQ(ReadFileBytes(home_.home + "exit.code"), "0\n");
  EXPECT_EQ(ReadFileBytes(home_.home + "stty.after"), ReadFileBytes(home_.home + "stty.before"));
  std::string after = terminal.Capture(false, true);
  EXPECT_NE(after.find(BuiltMessage(40)), std::string::npos) << after;
  EXPECT_NE(after.find("Gildra\u00B2"), std::string::npos) << after;
}

TEST_F(TerminalE2e, RunThatDrawsNothingLeavesTheTerminalAlone) {
  TmuxTerminal terminal(home_.home);
  terminal.Start("", Env());  // no mode asked for
  ASSERT_TRUE(WaitFor([&] { return Finished(); }, 5000));
  EXPECT_EQ(ReadFileBytes(home_.home + "exit.code"), "0\n");
  EXPECT_EQ(ReadFileBytes(home_.home + "stty.after"), ReadFileBytes(home_.home + "stty.before"));
  // Only the usage, which a run without arguments prints on standard error, in plain text.
  std::string pane = terminal.Capture(true, true);
  EXPECT_EQ(pane.substr(pane.find_first_not_of(" \n")).rfind("usage: braxmoor", 0), 0u) << pane;
  EXPECT_EQ(pane.find("\x1b["), std::string::npos) << pane;
  EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "0 1");
}

// Run only inside the terminal by KeysThroughARealTerminal: shows each key code it waits for in
// the screen log until 'q' comes.
TEST(TerminalKeys, DISABLED_EchoKeyCodes) {
  std::unique_ptr<Console> console = OpenConsole();
  std::string seen;
  for (int key = 0; key != 'q';) {
    key = console->WaitKey();
    seen += std::to_string(key) + " ";
    for (size_t i = 0; i < seen.size() && i < 80 * 25; ++i) {
      console->screen().cells[i / 80][i % 80].ch = static_cast<uint8_t>(seen[i]);
    }
    console->Changed();
    if (key == kKeyEsc && seen.size() > 400) break;  // a terminal that sends no 'q'
  }
  console->Close();
}

// Run only inside the terminal by ChangesCatchUpWithoutAWait: a burst of changes, then a long
// step that neither draws nor waits.
TEST(TerminalFlush, DISABLED_BurstThenLongStep) {
  std::unique_ptr<Console> console = OpenConsole();
  for (int i = 0; i <= 200; ++i) {
    std::string text = i == 200 ? "final state" : "step " + std::to_string(i);
    text.resize(20, ' ');
    for (size_t c = 0; c < text.size(); ++c) {
      console->screen().at(5, static_cast<int>(c) + 1).ch = static_cast<uint8_t>(text[c]);
    }
    console->Changed();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  console->Close();
}

TEST_F(TerminalE2e, ChangesCatchUpWithoutAWait) {
  const std::string command = DisabledTestCommand("TerminalFlush.DISABLED_BurstThenLongStep");
  ASSERT_FALSE(command.empty());
  TmuxTerminal terminal(home_.home);
  terminal.StartProgram(command, "");
  EXPECT_TRUE(WaitFor(
      [&] { return terminal.Capture(false).find("final state") != std::string::npos; }, 1000))
      << terminal.Capture(false);
  EXPECT_FALSE(Finished());
  ASSERT_TRUE(WaitFor([&] { return Finished(); }));
}

TEST_F(TerminalE2e, KeysThroughARealTerminal) {
  if (RunShell("/", "infocmp tmux-256color").exit_code != 0) GTEST_SKIP() << "no tmux-256color";
  struct Key {
    const char* tmux;
    int code;
  } keys[] = {
      {"Up", kKeyUp},
      {"Down", kKeyDown},
      {"Left", kKeyLeft},
      {"Right", kKeyRight},
      {"Home", kKeyHome},
      {"End", kKeyEnd},
      {"PPage", kKeyPgUp},
      {"NPage", kKeyPgDn},
      {"IC", kKeyIns},
      {"DC", kKeyDel},
      {"F1", kKeyF1},
      {"F5", -63},
      {"F10", kKeyF10},
      {"BTab", kKeyShiftTab},
      {"M-c", kKeyAltC},
      {"M-z", kKeyAltZ},
      {"C-NPage", kKeyCtrlPgDn},
      {"C-PPage", kKeyCtrlPgUp},
      {"BSpace", kKeyBackspace},
      {"Enter", kKeyEnter},
      {"Escape", kKeyEsc},
      {"Tab", kKeyTab},
      {"Space", kKeySpace},
      {"a", 'a'},
      {"-l \u00E9", 0x82},  // code page 437 e acute
      {"C-a", 1},
  };
  const std::string command = DisabledTestCommand("TerminalKeys.DISABLED_EchoKeyCodes");
  ASSERT_FALSE(command.empty());
  TmuxTerminal terminal(home_.home);
  terminal.StartProgram(command, "BRAXMOOR_SCREEN_LOG='" + home_.screen_log() + "'",
                        "tmux-256color");
  size_t waits = 0;
  for (const Key& key : keys) {
    SCOPED_TRACE(key.tmux);
    ASSERT_TRUE(WaitFor([&] { return Frames("key").size() == waits + 1; }));
    ++waits;
    terminal.SendKeys(key.tmux);
  }
  ASSERT_TRUE(WaitFor([&] { return Frames("key").size() == waits + 1; }));
  terminal.SendKeys("q");
  ASSERT_TRUE(WaitFor([&] { return Finished(); }, 5000));
  std::vector<ScreenFrame> exit = Frames("exit");
  ASSERT_EQ(exit.size(), 1u);
  std::string expected;
  for (const Key& key : keys) expected += std::to_string(key.code) + " ";
  expected += "113 ";
  EXPECT_EQ(RightTrimmed(exit[0].Row(1) + exit[0].Row(2) + exit[0].Row(3)), RightTrimmed(expected));
}

// A run waiting for another run's lock shows so on the screen at once; Ctrl+C then ends it with
// exit code 1, the terminal restored, and the base untouched.
TEST_F(TerminalE2e, WaitingForTheLockIsShownAndCtrlCEndsWithOne) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal's handler back until the program makes a call it intercepts,
  // and the wait for the lock blocks in flock, which it does not: Ctrl+C cannot end that wait.
  GTEST_SKIP() << "a ThreadSanitizer build cannot take Ctrl+C while it waits in flock";
#endif
  const std::string packet = home_.ZipPacket("WAIT.QWK", SmallBoardPacket());
  const int fd = ::open(home_.settings.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  TmuxTerminal terminal(home_.home);
  terminal.Start("/IMPORT '" + packet + "'", Env());
  const bool shown = WaitFor([&] {
    return terminal.Capture(false).find("Waiting for another braxmoor run to finish") !=
           std::string::npos;
  });
  terminal.SendKeys("C-c");
  const bool finished = WaitFor([&] { return Finished(); }, 5000);
  ::close(fd);
  ASSERT_TRUE(shown) << terminal.Capture(false);
  ASSERT_TRUE(finished);
  EXPECT_EQ(ReadFileBytes(home_.home + "exit.code"), "1\n");
  EXPECT_EQ(ReadFileBytes(home_.home + "stty.after"), ReadFileBytes(home_.home + "stty.before"));
  EXPECT_TRUE(std::filesystem::exists(packet));
  EXPECT_FALSE(std::filesystem::exists(home_.base));
}

}  // namespace
}  // namespace brax::test
