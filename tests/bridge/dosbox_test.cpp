// BRAXMOOR.EXE in a real DOSBox, headless, against the real `braxmoor --bridge`: the files, the
// screens and the keys of runs started from DOS equal those of the same runs started directly.
// DOS-side screens are dumped by SCRDUMP; keys are typed by the resident KEYFEED; SETTICK sets
// the tick count that the DOS side's first request id comes from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kClock = "2026-12-01 12:00:00";
constexpr const char* kNoService =
    "braxmoor: the braxmoor service is not running on the host (start it there with: braxmoor "
    "--bridge DIR)\r\n";
constexpr const char* kFailed = "ERRORLEVEL 1\r\n";  // what each step's batch lines add on failure

// A process of the test's own, its standard output and error in a file.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& output) {
    std::vector<std::string> environment;
    for (const char* name : {"PATH", "HOME", "TERM"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && env.find(name) == env.end()) {
        environment.push_back(std::string(name) + "=" + value);
      }
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (Running()) {
      ::kill(pid_, SIGKILL);
      Wait(10);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Signal(int signal) const { ::kill(pid_, signal); }
  bool Running() { return pid_ > 0 && !Reap(false); }
  // True when the process ended within `seconds`; status() then tells how.
  bool Wait(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!Reap(false)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  int status() const { return status_; }

 private:
  bool Reap(bool block) {
    if (reaped_) return true;
    if (::waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
};

// Waits up to `seconds` for `done`.
template <typename Done>
bool WaitFor(double seconds, Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// What SCRDUMP wrote: the DOS text screen, the cursor, the tick count, and the key feeder's
// records when it was resident.
struct DosScreen {
  std::string cells;  // 4000 bytes as at B800:0000
  int cursor_row = 0, cursor_column = 0, cursor_start = 0, cursor_end = 0;
  uint32_t tick = 0;
  struct Key {
    uint16_t sent_at, first_frame_at, screen_hash;
  };
  std::vector<Key> keys;
  int speaker_ticks = 0;  // ticks at which the PC speaker sounded
};

uint16_t Word(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

DosScreen ReadDosScreen(const std::string& path) {
  std::string bytes = ReadFileBytes(path);
  DosScreen screen;
  if (bytes.size() < 4008) {
    ADD_FAILURE() << path << ": " << bytes.size() << " bytes";
    return screen;
  }
  screen.cells = bytes.substr(0, 4000);
  screen.cursor_column = static_cast<uint8_t>(bytes[4000]);
  screen.cursor_row = static_cast<uint8_t>(bytes[4001]);
  screen.cursor_end = static_cast<uint8_t>(bytes[4002]);
  screen.cursor_start = static_cast<uint8_t>(bytes[4003]);
  screen.tick = Word(bytes, 4004) | (static_cast<uint32_t>(Word(bytes, 4006)) << 16);
  constexpr size_t kKeys = 4010, kSpeaker = kKeys + 6 * 128;
  if (bytes.size() >= kSpeaker + 2) {
    for (size_t i = 0; i < Word(bytes, 4008); ++i) {
      size_t at = kKeys + 6 * i;
      screen.keys.push_back({Word(bytes, at), Word(bytes, at + 2), Word(bytes, at + 4)});
    }
    screen.speaker_ticks = Word(bytes, kSpeaker);
  }
  return screen;
}

// The DOS screen as the screen log shows a frame: 25 rows of glyphs, and the attributes.
ScreenFrame AsFrame(const DosScreen& screen) {
  ScreenFrame frame;
  for (int row = 0; row < 25; ++row) {
    std::u32string line;
    std::vector<uint8_t> attrs;
    for (int column = 0; column < 80; ++column) {
      size_t at = static_cast<size_t>(row * 80 + column) * 2;
      line.push_back(Cp437ToUnicode(static_cast<uint8_t>(screen.cells[at])));
      attrs.push_back(static_cast<uint8_t>(screen.cells[at + 1]));
    }
    frame.rows.push_back(line);
    frame.attrs.push_back(attrs);
  }
  return frame;
}

void ExpectSameScreen(const ScreenFrame& dos, const ScreenFrame& direct) {
  ASSERT_EQ(direct.rows.size(), 25u);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(dos.Row(row), direct.Row(row)) << "row " << row;
    EXPECT_EQ(dos.attrs[row - 1], direct.attrs[row - 1]) << "attributes of row " << row;
  }
}

// The key feeder's hash of a screen, from a frame of the screen log.
uint16_t ScreenHash(const ScreenFrame& frame) {
  uint16_t hash = 0;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      int glyph = UnicodeToCp437(frame.rows[row][column]);
      uint16_t cell = static_cast<uint16_t>((glyph < 0 ? 0 : glyph) | (frame.attrs[row][column] << 8));
      hash = static_cast<uint16_t>(((hash << 1) | (hash >> 15)) ^ cell);
    }
  }
  return hash;
}

// A key by the name BRAXMOOR_KEYS knows and by the code the key feeder types.
struct TypedKey {
  const char* name;
  int code;
};
std::string KeyScript(const std::vector<TypedKey>& keys) {
  std::string script;
  for (const TypedKey& k : keys) script += (script.empty() ? "" : " ") + std::string(k.name);
  return script;
}
std::string KeyCodes(const std::vector<TypedKey>& keys) {
  std::string codes;
  for (const TypedKey& k : keys) codes += std::to_string(k.code) + "\r\n";
  return codes;
}

// Two copies of the emulator's drive C: with the reader in C:\MAIL (shared state of DOS paths,
// a configuration with a DOS unpack command, BRAXMOOR.EXE beside it): "dos" is served to DOSBox
// by the service, "direct" gets the same runs started directly. C:\TOOLS holds the test's DOS
// tools, C:\OUT what the batch files write.
class DosBoxBridgeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(BRAX_DOSBOX).empty()) GTEST_SKIP() << "no dosbox (scripts/ensure-deps.sh)";
    // One packet for both, as zip stamps what it packs.
    ZipPacketInto(dir_, dir_.At("MYBBS.QWK"), SmallBoardPacket("1"));
    for (const char* tree : {"dos", "direct"}) MakeReaderTree(tree);
    dir_.MakeDir("dos/c/TOOLS");
    dir_.MakeDir("dos/c/OUT");
    for (const char* tool : {"KEYFEED.COM", "SCRDUMP.COM", "SETTICK.COM"}) {
      fs::copy_file(std::string(BRAX_BUILD_DIR) + "/tests/" + tool, Drive("dos") + "/TOOLS/" + tool);
    }
    dir_.Write("dosbox.conf",
               "[sdl]\nusescancodes=false\n[cpu]\ncore=normal\ncycles=fixed 10000\n"
               "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[dos]\nkeyboardlayout=none\n");
    dir_.MakeDir("dosbox-home");
  }
  void TearDown() override {
    if (service_ && service_->Running()) {
      service_->Signal(SIGCONT);
      service_->Signal(SIGTERM);
      service_->Wait(15);
    }
  }

  std::string Drive(const std::string& tree) const { return dir_.At(tree + "/c"); }
  std::string Mail(const std::string& tree) const { return Drive(tree) + "/MAIL/"; }

  void MakeReaderTree(const std::string& tree) {
    const std::string mail = dir_.MakeDir(tree + "/c/MAIL") + "/";
    for (const char* sub : {"WORK", "ATTACH", "INBOX", "FOLDERS", "BBS/MYBBS/DATABASE"}) {
      dir_.MakeDir(tree + "/c/MAIL/" + sub);
    }
    WriteSharedState(mail, state_);
    std::string config(2041, '\0');
    config.replace(1791, 13, "PKUNZIP %1 %2");
    WriteFileBytes(mail + "READER.CFG", config);
    fs::copy_file(BuiltBraxtxt(), mail + "BRAXTXT");
    fs::copy_file(BuiltHelpFile(), mail + "BRAXMOOR.HLP");
    fs::copy_file(std::string(BRAX_BUILD_DIR) + "/BRAXMOOR.EXE", mail + "BRAXMOOR.EXE");
    fs::copy_file(dir_.At("MYBBS.QWK"), mail + "INBOX/MYBBS.QWK");
    FixtureMessage old_one = MakeMessage("7", 2), deleted = MakeMessage("8", 3, 226);
    old_one.date = "01-02-26";
    WriteFileBytes(mail + "FOLDERS/FOLDERS.DAT", FolderList({{"SAVED", "Saved mail", ' '}}));
    WriteFileBytes(mail + "FOLDERS/SAVED.FOL", FolderFile({old_one, deleted, MakeMessage("9", 1)}));
  }

  // The service serving C:\MAIL of "dos", with a screen log of its runs.
  void StartService() {
    service_ = std::make_unique<Child>(
        std::vector<std::string>{BraxmoorBinary(), "--bridge", Mail("dos")},
        std::map<std::string, std::string>{{"BRAXMOOR_DRIVE_C", Drive("dos")},
                                           {"BRAXMOOR_CLOCK", kClock},
                                           {"BRAXMOOR_SCREEN_LOG", dir_.At("service.log")}},
        dir_.At("service.out"));
    ASSERT_TRUE(WaitFor(10, [&] {
      return ReadFileBytes(dir_.At("service.out")).find("waiting") != std::string::npos;
    })) << ReadFileBytes(dir_.At("service.out"));
  }

  // A base in `tree`, imported directly.
  void ImportDirectly(const std::string& tree) {
    RunResult r = RunBraxmoor(Mail(tree), {"/IMPORT", "C:\\MAIL\\INBOX\\*.QWK"},
                              {{"BRAXMOOR_DRIVE_C", Drive(tree)}, {"BRAXMOOR_CLOCK", kClock}});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }

  // The same run started directly in "direct"; the screen log goes to `log`.
  RunResult RunDirect(const std::vector<std::string>& args, const std::string& log,
                      const std::string& keys = "") {
    return RunBraxmoor(Mail("direct"), args,
                       {{"BRAXMOOR_DRIVE_C", Drive("direct")},
                        {"BRAXMOOR_CLOCK", kClock},
                        {"BRAXMOOR_KEYS", keys},
                        {"BRAXMOOR_SCREEN_LOG", dir_.At(log)}});
  }

  // Batch lines that run `command` with its standard output in C:\OUT\name.TXT, followed there
  // by kFailed when it returned errorlevel 1 or more.
  static std::string Step(const std::string& name, const std::string& command) {
    return command + " > C:\\OUT\\" + name + ".TXT\r\nIF ERRORLEVEL 1 ECHO ERRORLEVEL 1 >> C:\\OUT\\" +
           name + ".TXT\r\n";
  }
  std::string Out(const std::string& name) const { return dir_.Read("dos/c/OUT/" + name + ".TXT"); }
  DosScreen Dump(const std::string& name) const {
    return ReadDosScreen(dir_.At("dos/c/OUT/" + name + ".SCR"));
  }

  // DOSBox running the batch file C:\`name`.BAT with `lines`, and further mounts ("d DIR").
  std::unique_ptr<Child> StartDosBox(const std::string& name, const std::string& lines,
                                     const std::vector<std::string>& mounts = {}) {
    dir_.Write("dos/c/" + name + ".BAT", "@ECHO OFF\r\n" + lines + "EXIT\r\n");
    std::vector<std::string> argv{BRAX_DOSBOX, "-conf", dir_.At("dosbox.conf"), "-noconsole",
                                  "-c", "mount c " + Drive("dos")};
    for (const std::string& mount : mounts) argv.insert(argv.end(), {"-c", "mount " + mount});
    argv.insert(argv.end(), {"-c", "c:", "-c", name + ".BAT"});
    return std::make_unique<Child>(argv,
                                   std::map<std::string, std::string>{
                                       {"HOME", dir_.At("dosbox-home")},
                                       {"SDL_VIDEODRIVER", "dummy"},
                                       {"SDL_AUDIODRIVER", "dummy"}},
                                   dir_.At(name + ".dosbox.txt"));
  }
  void RunDosBox(const std::string& lines, const std::vector<std::string>& mounts = {}) {
    auto dosbox = StartDosBox("RUN", lines, mounts);
    ASSERT_TRUE(dosbox->Wait(120)) << "DOSBox did not end";
  }

  // Every file of the reader's directory in a tree, by relative name.
  std::map<std::string, std::string> Files(const std::string& tree) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Mail(tree))) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), Mail(tree)).string()] = ReadFileBytes(entry.path());
      }
    }
    return files;
  }
  void ExpectSameFiles() const {
    auto dos = Files("dos"), direct = Files("direct");
    for (const auto& [name, bytes] : direct) {
      auto it = dos.find(name);
      if (it == dos.end()) {
        ADD_FAILURE() << name << " missing on the DOS side";
      } else {
        EXPECT_TRUE(it->second == bytes) << name << " differs";
      }
    }
    for (const auto& [name, bytes] : dos) {
      EXPECT_TRUE(direct.count(name)) << name << " only on the DOS side";
    }
  }
  // The exchange files of the DOS side's requests still in C:\MAIL.
  std::vector<std::string> ExchangeFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Mail("dos"))) {
      std::string name = entry.path().filename().string();
      if (name.rfind("BX", 0) == 0) names.push_back(name);
    }
    return names;
  }

  const std::string state_ =
      "version = 200\n"
      "string 2 = C:\\MAIL\\ATTACH\\\n"
      "string 5 = C:\\MAIL\\\n"
      "string 10 = MYBBS\n"
      "string 14 = C:\\MAIL\\BBS\\MYBBS\\\n"
      "string 15 = C:\\MAIL\\WORK\\\n"
      "string 18 = C:\\MAIL\\FOLDERS\\\n"
      "string 27 = C:\\MAIL\\\n"
      "string 28 = C:\\MAIL\\\n"
      "string 117 = C:\\MAIL\\BBS\\MYBBS\\DATABASE\\\n"
      "string 136 = READER.CFG\n"
      "switch 1 = 0\n"
      "switch 4 = -1\n";
  TempDir dir_;
  std::unique_ptr<Child> service_;
};

TEST_F(DosBoxBridgeE2e, ImportPackAndFoldersFromABatchFileWriteWhatDirectRunsWrite) {
  StartService();
  RunDosBox("CD \\MAIL\r\n" + Step("IMPORT", "C:\\MAIL\\BRAXMOOR /IMPORT C:\\MAIL\\INBOX\\*.QWK") +
            "C:\\TOOLS\\SCRDUMP C:\\OUT\\IMPORT.SCR\r\n" +
            Step("PACK", "C:\\MAIL\\BRAXMOOR /PACK MYBBS") +
            Step("FOLDERS", "C:\\MAIL\\BRAXMOOR /FOLDERS /AGE 60"));
  EXPECT_EQ(Out("IMPORT"), "");
  EXPECT_EQ(Out("PACK"), "");
  EXPECT_EQ(Out("FOLDERS"), "");

  RunResult import = RunDirect({"/IMPORT", "C:\\MAIL\\INBOX\\*.QWK"}, "import.log");
  RunResult pack = RunDirect({"/PACK", "MYBBS"}, "pack.log");
  RunResult folders = RunDirect({"/FOLDERS", "/AGE", "60"}, "folders.log");
  ASSERT_TRUE(dir_.Exists("direct/c/MAIL/INBOX/MYBBS.!WK")) << import.output;
  ExpectSameFiles();
  // The runs' own output goes to the service's.
  std::string service_out = ReadFileBytes(dir_.At("service.out"));
  for (const RunResult* r : {&import, &pack, &folders}) {
    EXPECT_NE(service_out.find(r->out), std::string::npos) << r->out;
  }
  // The DOS screen after the import is the import's last screen, cursor shown.
  ScreenLog direct = ReadScreenLog(dir_.At("import.log"));
  ASSERT_FALSE(direct.frames.empty());
  DosScreen screen = Dump("IMPORT");
  ExpectSameScreen(AsFrame(screen), direct.frames.back());
  EXPECT_LT(screen.cursor_start, 0x20);
  EXPECT_TRUE(ExchangeFiles().empty());
}

TEST_F(DosBoxBridgeE2e, SetupEditorTakesTheKeysTypedOnTheDosSide) {
  for (const char* tree : {"dos", "direct"}) ImportDirectly(tree);
  const std::vector<TypedKey> keys = {{"Down", -80}, {"Space", 32}, {"Right", -77},
                                      {"Right", -77}, {"5", '5'},   {"Enter", 13},
                                      {"4", '4'},     {"2", '2'},   {"Enter", 13},
                                      {"Up", -72},    {"Esc", 27}};
  dir_.Write("dos/c/TOOLS/KEYS.TXT", KeyCodes(keys));
  StartService();
  RunDosBox("C:\\TOOLS\\KEYFEED 1 C:\\TOOLS\\KEYS.TXT\r\nCD \\MAIL\r\n" +
            Step("SETUP", "BRAXMOOR /SETUP") + "C:\\TOOLS\\SCRDUMP C:\\OUT\\SETUP.SCR\r\n");
  EXPECT_EQ(Out("SETUP"), "");
  RunResult direct = RunDirect({"/SETUP"}, "setup.log", KeyScript(keys));
  ASSERT_EQ(direct.exit_code, 0) << direct.output;
  ExpectSameFiles();  // DATABASE.DAT above all

  // The run served to DOS showed the screens of the direct run, and each key was typed on the
  // screen of the direct run's wait for it.
  EXPECT_EQ(ReadFileBytes(dir_.At("service.log")), ReadFileBytes(dir_.At("setup.log")));
  ScreenLog log = ReadScreenLog(dir_.At("setup.log"));
  std::vector<const ScreenFrame*> waits;
  for (const ScreenFrame& f : log.frames) {
    if (f.reason == "key") waits.push_back(&f);
  }
  DosScreen screen = Dump("SETUP");
  ASSERT_EQ(screen.keys.size(), keys.size());
  ASSERT_GE(waits.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i + 1) + " " + keys[i].name);
    EXPECT_EQ(screen.keys[i].screen_hash, ScreenHash(*waits[i]));
  }
  ExpectSameScreen(AsFrame(screen), log.frames.back());
  EXPECT_TRUE(log.tones.empty());
  EXPECT_EQ(screen.speaker_ticks, 0);
  EXPECT_TRUE(ExchangeFiles().empty());
}

TEST_F(DosBoxBridgeE2e, ClosingScreenWaitEndsWithAKeyTypedOnTheDosSide) {
  // The import lock: the closing screen says so and waits up to 10 s for a key.
  for (const char* tree : {"dos", "direct"}) WriteSharedState(Mail(tree), state_ + "integer 98 = 1\n");
  dir_.Write("dos/c/TOOLS/KEYS.TXT", "13\r\n");
  StartService();
  RunDosBox("C:\\TOOLS\\KEYFEED 1 C:\\TOOLS\\KEYS.TXT\r\nCD \\MAIL\r\n" +
            Step("IMPORT", "BRAXMOOR /IMPORT C:\\MAIL\\INBOX\\*.QWK") +
            "C:\\TOOLS\\SCRDUMP C:\\OUT\\IMPORT.SCR\r\n");
  EXPECT_EQ(Out("IMPORT"), "");
  RunDirect({"/IMPORT", "C:\\MAIL\\INBOX\\*.QWK"}, "import.log", "Enter");
  ExpectSameFiles();
  EXPECT_EQ(ReadFileBytes(dir_.At("service.log")), ReadFileBytes(dir_.At("import.log")));
  DosScreen screen = Dump("IMPORT");
  ASSERT_EQ(screen.keys.size(), 1u);
  // Ended by the key, well before the wait's 10 s (182 ticks) were up.
  EXPECT_LT(static_cast<uint16_t>(screen.tick - screen.keys[0].sent_at), 91);
  ScreenLog direct = ReadScreenLog(dir_.At("import.log"));
  ExpectSameScreen(AsFrame(screen), direct.frames.back());
  // The closing screen's tones sounded on the PC speaker, played out after the run ended (the
  // feeder samples the speaker once a tick, so a tone's first or last tick may go unseen).
  int tone_ticks = 0;
  for (auto [hz, ticks] : direct.tones) tone_ticks += ticks;
  ASSERT_GT(tone_ticks, 0);
  EXPECT_GE(screen.speaker_ticks, tone_ticks / 2);
  EXPECT_LE(screen.speaker_ticks, tone_ticks + 2);
}

TEST_F(DosBoxBridgeE2e, WithoutTheServiceTheDosSideSaysSoAndWithdrawsItsRequest) {
  auto before = Files("dos");
  RunDosBox("CD \\MAIL\r\n" + Step("PACK", "BRAXMOOR /PACK MYBBS"));
  EXPECT_EQ(Out("PACK"), std::string(kNoService) + kFailed);
  EXPECT_TRUE(ExchangeFiles().empty());
  EXPECT_TRUE(Files("dos") == before);
}

// The service stopped while the set-up editor waits for a key on the DOS side: the DOS side
// says why and returns errorlevel 1; the run is killed, which leaves the base as it was.
TEST_F(DosBoxBridgeE2e, ServiceStoppedWhileTheEditorWaits) {
  struct Case {
    int signal;
    const char* said;
  };
  ImportDirectly("dos");
  for (const Case& c : {Case{SIGTERM, "braxmoor: the braxmoor service was stopped\r\n"},
                        Case{SIGSTOP, "braxmoor: the braxmoor service stopped answering\r\n"}}) {
    SCOPED_TRACE(strsignal(c.signal));
    fs::remove(dir_.At("service.log"));
    auto before = Files("dos");
    StartService();
    auto dosbox = StartDosBox("RUN", "CD \\MAIL\r\n" + Step("SETUP", "BRAXMOOR /SETUP"));
    ASSERT_TRUE(WaitFor(60, [&] {
      return ReadFileBytes(dir_.At("service.log")).find(" key\n") != std::string::npos;
    }));
    service_->Signal(c.signal);
    if (c.signal == SIGTERM) {
      EXPECT_TRUE(service_->Wait(10));
      EXPECT_TRUE(WIFEXITED(service_->status()) && WEXITSTATUS(service_->status()) == 0);
    }
    ASSERT_TRUE(dosbox->Wait(60));
    EXPECT_EQ(Out("SETUP"), std::string(c.said) + kFailed);
    if (c.signal == SIGSTOP) {
      // Going on, the service finds the request given up, ends its run and clears its files.
      EXPECT_TRUE(service_->Running());
      service_->Signal(SIGCONT);
      EXPECT_TRUE(WaitFor(10, [&] { return ExchangeFiles().empty(); }));
      EXPECT_TRUE(service_->Running());
      service_->Signal(SIGTERM);
      EXPECT_TRUE(service_->Wait(10));
    }
    EXPECT_TRUE(ExchangeFiles().empty());
    EXPECT_TRUE(Files("dos") == before);
  }
}

// Two DOSBox sessions share C:\MAIL: the set-up editor holds the service for about 2 s (the
// feeder types Esc 36 ticks after the editor began to wait), and the pack asked for meanwhile
// waits its turn in the queue, its DOS side waiting with it.
TEST_F(DosBoxBridgeE2e, TwoDosSessionsAtOnceEachGetTheirOwnRun) {
  for (const char* tree : {"dos", "direct"}) ImportDirectly(tree);
  dir_.Write("dos/c/TOOLS/KEYS.TXT", "27\r\n");
  StartService();
  auto setup = StartDosBox("SETUP", "C:\\TOOLS\\KEYFEED 36 C:\\TOOLS\\KEYS.TXT\r\nCD \\MAIL\r\n" +
                                        Step("SETUP", "BRAXMOOR /SETUP") +
                                        "C:\\TOOLS\\SCRDUMP C:\\OUT\\SETUP.SCR\r\n");
  ASSERT_TRUE(WaitFor(60, [&] {
    return ReadFileBytes(dir_.At("service.log")).find(" key\n") != std::string::npos;
  }));
  auto pack = StartDosBox("PACK", "CD \\MAIL\r\n" + Step("PACK", "BRAXMOOR /PACK MYBBS") +
                                      "C:\\TOOLS\\SCRDUMP C:\\OUT\\PACK.SCR\r\n");
  ASSERT_TRUE(setup->Wait(120));
  ASSERT_TRUE(pack->Wait(120));
  EXPECT_EQ(Out("SETUP"), "");
  EXPECT_EQ(Out("PACK"), "");
  EXPECT_NE(ReadFileBytes(dir_.At("service.out")).find("queued behind"), std::string::npos);
  RunDirect({"/SETUP"}, "setup.log", "Esc");
  RunDirect({"/PACK", "MYBBS"}, "pack.log");
  ExpectSameFiles();
  ExpectSameScreen(AsFrame(Dump("SETUP")), ReadScreenLog(dir_.At("setup.log")).frames.back());
  ExpectSameScreen(AsFrame(Dump("PACK")), ReadScreenLog(dir_.At("pack.log")).frames.back());
  EXPECT_TRUE(ExchangeFiles().empty());
}

// Files of other requests still under the ids BRAXMOOR.EXE comes to first (a status and a screen
// not yet cleared, requests being written): it passes over them to a free id and leaves them be.
TEST_F(DosBoxBridgeE2e, IdsStillInUseArePassedOver) {
  StartService();
  std::map<std::string, std::string> others;
  for (int i = 0; i < 24; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "BX%06X.%s", 0x1000 + i, i < 8 ? "STA" : i < 16 ? "SCR" : "NEW");
    others[name] = "another session's " + std::to_string(i);
    dir_.Write(std::string("dos/c/MAIL/") + name, others[name]);
  }
  RunDosBox("C:\\TOOLS\\SETTICK 4096\r\nCD \\MAIL\r\n" +
            Step("FOLDERS", "BRAXMOOR /FOLDERS /AGE 60"));
  EXPECT_EQ(Out("FOLDERS"), "");
  EXPECT_NE(ReadFileBytes(dir_.At("service.out")).find("BX001018 in "), std::string::npos)
      << ReadFileBytes(dir_.At("service.out"));
  for (const auto& [name, bytes] : others) {
    EXPECT_EQ(dir_.Read("dos/c/MAIL/" + name), bytes) << name;
    fs::remove(Mail("dos") + name);
  }
  RunDirect({"/FOLDERS", "/AGE", "60"}, "folders.log");
  ExpectSameFiles();
}

// Requests the service refuses, with the reason: a damaged and an oversized one written by
// hand, and one from a DOS drive the service has no mapping for. The service goes on.
TEST_F(DosBoxBridgeE2e, RefusedRequestsAreAnsweredWithTheirReasons) {
  auto before = Files("dos");
  StartService();
  struct Case {
    const char* id;
    std::string request;
    const char* reason;
  };
  const Case cases[] = {
      {"A00001", "BXRQ 2\r\nDIR C:\\MAIL\r\nTAIL /PACK MYBBS\r\n",
       "the request does not begin with the line BXRQ 1"},
      {"A00002", "BXRQ 1\r\nDIR C:\\MAIL\r\nTAIL /PACK " + std::string(600, 'X') + "\r\n",
       "the request is larger than 512 bytes"},
  };
  for (const Case& c : cases) dir_.Write(std::string("dos/c/MAIL/BX") + c.id + ".REQ", c.request);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string status_file = std::string("dos/c/MAIL/BX") + c.id + ".STA";
    ASSERT_TRUE(WaitFor(10, [&] { return dir_.Exists(status_file); }));
    std::string status = dir_.Read(status_file);
    ASSERT_GE(status.size(), 9u);
    EXPECT_EQ(status.substr(0, 4), "BXST");
    EXPECT_EQ(status[6], 4);
    EXPECT_EQ(status.substr(9), c.reason);
    fs::remove(dir_.At(status_file));
  }
  const std::string d = dir_.MakeDir("dos/d");
  RunDosBox("D:\r\n" + Step("DRIVE", "C:\\MAIL\\BRAXMOOR /PACK MYBBS") + "C:\r\nCD \\MAIL\r\n" +
                Step("PACK", "BRAXMOOR /PACK MYBBS"),
            {"d " + d});
  EXPECT_EQ(Out("DRIVE"),
            "braxmoor: drive D: has no mapping: set BRAXMOOR_DRIVE_D for the braxmoor "
            "service\r\n" +
                std::string(kFailed));
  EXPECT_EQ(Out("PACK"), "");  // served after the refusals
  EXPECT_TRUE(service_->Running());
  EXPECT_TRUE(ExchangeFiles().empty());
  EXPECT_TRUE(Files("dos") == before);  // the base had nothing to pack
}

}  // namespace
}  // namespace brax::test
