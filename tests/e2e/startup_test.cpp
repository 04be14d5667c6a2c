// Start-up of the real program: the shared state gate, the message text file, the resident
// service and the closing report.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "support/e2e.h"

namespace brax::test {
namespace {

class StartupE2e : public ::testing::Test {
 protected:
  StartupE2e() {
    dir_.MakeDir("prog");
    dir_.MakeDir("home");
    dir_.MakeDir("work");
    dir_.Write("prog/BRAXTXT", ReadFileBytes(BuiltBraxtxt()));
  }
  // A shared state naming the test's directories, with `extra` slots added.
  void WriteState(const std::string& extra, int version = 200) {
    WriteSharedState(dir_.path(),
                     "version = " + std::to_string(version) + "\nstring 5 = " + dir_.At("prog/") +
                         "\nstring 28 = " + dir_.At("home/") + "\nstring 15 = " + dir_.At("work/") +
                         "\nstring 10 = BOARDNAMELONG\n" + extra);
  }
  RunResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env["BRAXMOOR_SCREEN_LOG"] = dir_.At("screen.log");
    env["BRAXMOOR_CLOCK"] = "2026-03-04 05:06:07";
    return RunBraxmoor(dir_.path(), args, env);
  }
  ScreenLog Log() { return ReadScreenLog(dir_.At("screen.log")); }

  TempDir dir_;
};

// Nothing is drawn or written; standard error says why.
TEST(StartupWithoutStateE2e, NothingHappens) {
  TempDir dir;
  const std::string missing = "braxmoor: no API.$$$ in " + dir.path() +
                              "/: run braxmoor in the directory where the reader keeps it\n";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"/IMPORT", "x.qwk"}, {"/FOLDERS"}, {"/SETUP"}}) {
    RunResult r = RunBraxmoor(dir.path(), args, {{"BRAXMOOR_SCREEN_LOG", dir.At("screen.log")}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, missing);
    EXPECT_TRUE(dir.ListFiles().empty());
  }
  // A file of the wrong version, or too short to have one, is named as not usable.
  const std::string state = dir.Write("API.$$$", std::string("\x96\x00", 2) + std::string(8, '\0'));
  RunResult r = RunBraxmoor(dir.path(), {"/FOLDERS"});
  EXPECT_EQ(r.err, "braxmoor: API.$$$ in " + dir.path() +
                       "/ is not usable: version 150, the program needs 200 or later\n");
  WriteFileBytes(state, "\xC8");
  r = RunBraxmoor(dir.path(), {"/FOLDERS"});
  EXPECT_EQ(r.err, "braxmoor: API.$$$ in " + dir.path() + "/ is too short to be used\n");
  EXPECT_EQ(dir.ListFiles(), std::vector<std::string>{"API.$$$"});
}

TEST(StartupWithoutStateE2e, HelpAndVersion) {
  TempDir dir;
  RunResult help = RunBraxmoor(dir.path(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("/IMPORT"), std::string::npos);
  RunResult version = RunBraxmoor(dir.path(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output.rfind("braxmoor ", 0), 0u);
  EXPECT_TRUE(dir.ListFiles().empty());
}

TEST_F(StartupE2e, MissingMessageTextFile) {
  dir_.Write("prog/BRAXTXT", "");
  ::unlink(dir_.At("prog/BRAXTXT").c_str());
  // Version 199 is refused before the message text file is looked for.
  WriteState("", 199);
  RunResult r = Run({"/IMPORT", "x.qwk"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(dir_.Exists("screen.log"));

  WriteState("", 200);
  r = Run({"/IMPORT", "x.qwk"});
  EXPECT_EQ(r.exit_code, 0);
  ScreenLog log = Log();
  ASSERT_FALSE(log.frames.empty());
  const ScreenFrame& frame = log.frames.front();
  EXPECT_EQ(frame.reason, "key");
  std::string text = "Could not open " + dir_.At("prog/") + "BRAXTXT";
  EXPECT_EQ(frame.Text(1, 1, static_cast<int>(text.size())), text);
  EXPECT_EQ(frame.Text(1, static_cast<int>(text.size()) + 1, 5), "     ");
  EXPECT_EQ(frame.Attr(1, 1), 0x07);
  EXPECT_EQ(frame.Row(2), std::string(80, ' '));
  EXPECT_EQ(log.bells, 1);
  EXPECT_TRUE(log.tones.empty());
  EXPECT_FALSE(dir_.Exists("home/BRAXMOOR.LOG"));
}

TEST_F(StartupE2e, ImportLockGivesTheClosingReport) {
  struct Case {
    const char* name;
    std::string slots;
    uint8_t attr;
    size_t tones;
  };
  const Case cases[] = {
      {"colour", "integer 0 = -1\nswitch 4 = -1\n", 0x4E, 10},
      {"mono, short alert", "switch 4 = 0\nswitch 5 = 1\n", 0x0F, 1},
  };
  const std::string message = BuiltMessage(40);
  ASSERT_FALSE(message.empty());
  const std::string line = "03-04-2026 05:06:07 BOARDNAM " + message + "\r\n";
  std::string expected_log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(dir_.At("screen.log").c_str());
    WriteState("integer 98 = 1\n" + c.slots);
    RunResult r = Run({"/IMPORT", "x.qwk"});
    EXPECT_EQ(r.exit_code, 0);
    expected_log += line;
    EXPECT_EQ(dir_.Read("home/BRAXMOOR.LOG"), expected_log);

    ScreenLog log = Log();
    ASSERT_FALSE(log.frames.empty());
    const ScreenFrame& frame = log.frames.back();
    const int column = (80 - static_cast<int>(message.size())) / 2 + 1;
    EXPECT_EQ(frame.Text(12, column, static_cast<int>(message.size())), message);
    EXPECT_EQ(frame.Attr(12, column), c.attr);
    EXPECT_EQ(frame.Attr(1, 1), 0x70);
    EXPECT_EQ(log.tones.size(), c.tones);
    for (size_t i = 0; i < log.tones.size(); ++i) {
      EXPECT_EQ(log.tones[i], (i % 2 == 0 ? std::pair{2000, 2} : std::pair{500, 4}));
    }
  }
  // The product heading names the edition.
  WriteState("integer 98 = 1\ninteger 0 = -1\n");
  Run({"/IMPORT", "x.qwk"});
  EXPECT_NE(Log().frames.back().Row(2).find("Quellmark"), std::string::npos);
}

TEST_F(StartupE2e, OneModeByPriority) {
  WriteState("integer 98 = 1\nstring 18 = " + dir_.At("folders/") + "\n");
  // The folder purge wins over set-up: its heading stands on row 4 and nothing else runs.
  Run({"/SETUP", "/FOLDERS"});
  ScreenLog log = Log();
  ASSERT_FALSE(log.frames.empty());
  EXPECT_EQ(log.frames.back().Text(4, 7, 6), BuiltMessage(1));
  EXPECT_FALSE(dir_.Exists("home/BRAXMOOR.LOG"));

  // Import wins over pack: the import lock's final message shows that the import ran.
  Run({"/PACK", "MYBBS", "/IMPORT", "X.QWK"});
  EXPECT_NE(dir_.Read("home/BRAXMOOR.LOG").find(BuiltMessage(40)), std::string::npos);

  // No switches: no mode, nothing drawn, no report.
  ::unlink(dir_.At("screen.log").c_str());
  ::unlink(dir_.At("home/BRAXMOOR.LOG").c_str());
  Run({});
  for (const ScreenFrame& frame : Log().frames) {
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(frame.Row(row), std::string(80, ' '));
  }
  EXPECT_TRUE(Log().tones.empty());
  EXPECT_FALSE(dir_.Exists("home/BRAXMOOR.LOG"));
}

// A final message longer than the row starts where the centring arithmetic puts it, on the row
// above row 12, and runs on over the rows below; the run log holds it whole.
TEST_F(StartupE2e, LongFinalMessageRunsOnFromTheRowAbove) {
  const std::string work = dir_.MakeDir("work/" + std::string(50, 'w')) + "/";
  dir_.Write("work/" + std::string(50, 'w') + "/LEFTOVER.TXT", "x");
  WriteState("string 15 = " + work + "\n");
  Run({"/IMPORT", "x.qwk"});
  std::string message = BuiltMessage(38);
  message.replace(message.find("@OPTEXT@"), 8, work);
  ASSERT_GT(message.size(), 80u);
  ASSERT_LT(message.size(), 160u);
  EXPECT_NE(dir_.Read("home/BRAXMOOR.LOG").find(" " + message + "\r\n"), std::string::npos);

  const ScreenLog log = Log();
  ASSERT_FALSE(log.frames.empty());
  const ScreenFrame& f = log.frames.back();
  const int column = (80 - static_cast<int>(message.size())) / 2 + 1;  // left of column 1
  ASSERT_LT(column, 1);
  const int on_row_11 = 1 - column;
  EXPECT_EQ(f.Text(11, 80 - on_row_11, 1), " ");
  EXPECT_EQ(f.Text(11, 81 - on_row_11, on_row_11), message.substr(0, on_row_11));
  EXPECT_EQ(f.Text(12, 1, 80), message.substr(on_row_11, 80));
  const std::string rest = message.substr(on_row_11 + 80);
  EXPECT_EQ(f.Text(13, 1, static_cast<int>(rest.size())), rest);
  EXPECT_EQ(f.Text(13, static_cast<int>(rest.size()) + 1, 1), " ");
}

// Only a regular file counts as the shared state or the message text file: a pipe, a socket or
// a device is taken as missing, and the run ends at once instead of waiting on it.
TEST_F(StartupE2e, SpecialFilesAreNotReadAsStateOrTexts) {
  const char* const kinds[] = {"pipe", "socket", "device"};
  for (const std::string file : {"API.$$$", "prog/BRAXTXT"}) {
    for (const std::string kind : kinds) {
      SCOPED_TRACE(file + " as a " + kind);
      WriteState("integer 98 = 1\n");
      ::unlink(dir_.At("screen.log").c_str());
      const std::string path = dir_.At(file);
      ::unlink(path.c_str());
      int socket_fd = -1;
      if (kind == "pipe") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      } else if (kind == "socket") {
        socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      } else {
        std::filesystem::create_symlink("/dev/zero", path);
      }
      // The harness stops a run that waits too long: exit code -1.
      RunResult r = Run({"/IMPORT", "x.qwk"});
      EXPECT_EQ(r.exit_code, 0) << r.output;
      if (file == "API.$$$") {
        EXPECT_FALSE(dir_.Exists("screen.log"));
        EXPECT_NE(r.err.find("API.$$$ in "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" is not a regular file"), std::string::npos) << r.err;
      } else {
        ScreenLog log = Log();
        ASSERT_FALSE(log.frames.empty());
        EXPECT_EQ(log.frames.front().Text(1, 1, 15), "Could not open ");
      }
      EXPECT_FALSE(dir_.Exists("home/BRAXMOOR.LOG"));
      if (socket_fd >= 0) ::close(socket_fd);
      ::unlink(path.c_str());
    }
    if (file == "prog/BRAXTXT") dir_.Write(file, ReadFileBytes(BuiltBraxtxt()));
  }
}

// Receives what the program sends to the resident service.
class ResidentSocket {
 public:
  explicit ResidentSocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~ResidentSocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  std::vector<std::string> Received() {
    std::vector<std::string> all;
    char buffer[512];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) all.emplace_back(buffer, n);
    return all;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST_F(StartupE2e, StopGoesToTheResidentServiceOnce) {
  ResidentSocket resident(dir_.At("resident.sock"));
  std::map<std::string, std::string> env{{"BRAXMOOR_RESIDENT", dir_.At("resident.sock")}};
  WriteState("integer 336 = 96\nswitch 41 = 258\n");
  EXPECT_EQ(Run({}, env).exit_code, 0);
  EXPECT_EQ(resident.Received(),
            (std::vector<std::string>{std::string("\x01\xFF\x02\x01/STOP\0", 10)}));
  EXPECT_FALSE(dir_.Exists("home/BRAXMOOR.LOG"));

  // No resident interrupt, or a state that is not accepted: nothing is sent.
  WriteState("switch 41 = 258\n");
  Run({}, env);
  WriteState("integer 336 = 96\n", 199);
  Run({}, env);
  EXPECT_TRUE(resident.Received().empty());
}

}  // namespace
}  // namespace brax::test
