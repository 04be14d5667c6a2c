// `braxmoor --bridge` on the real binary, with the test playing the DOS program: requests by
// the exchange's files, screens read from .SCR, keys appended to .KEY. Each run through the
// bridge is compared with the same run started directly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/key_script.h"
#include "platform/screen_log.h"
#include "support/bridge_client.h"
#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

constexpr char kStopped[] = "the braxmoor service was stopped";

// A 10-byte conference record of DATABASE.DAT.
std::string Record(uint8_t bits0, int16_t keep_days, int32_t count) {
  std::string r = {static_cast<char>(bits0), 0, 0, 0};
  r += Le16(keep_days);
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
  return r;
}

// A frame of the screen log without its first line (which numbers the frame).
std::string FrameBody(const std::string& frame) { return frame.substr(frame.find('\n') + 1); }

// The last frame of a screen log, as text.
std::string LastLoggedFrame(const std::string& log) {
  size_t at = log.rfind("--- frame ");
  return at == std::string::npos ? "" : log.substr(at);
}

class BridgeE2e : public ::testing::Test {
 protected:
  BridgeE2e() : home_("string 10 = TESTBBS\n") {
    exchange_ = home_.dir.MakeDir("exchange");
    env_ = {{"BRAXMOOR_DRIVE_C", home_.home},
            {"BRAXMOOR_CLOCK", kFixtureClock},
            {"BRAXMOOR_SCREEN_LOG", home_.screen_log()}};
  }

  BridgeServiceProcess& Service() {
    if (!service_)
      service_ =
          std::make_unique<BridgeServiceProcess>(home_.dir.path(), std::vector{exchange_}, env_);
    return *service_;
  }
  BridgeClient Client(const std::string& id) const { return BridgeClient(exchange_, id); }

  // A direct run in the home with the same drive, clock and screen log.
  RunResult RunDirect(const std::vector<std::string>& args, const std::string& keys = "") {
    fs::remove(home_.screen_log());
    std::map<std::string, std::string> env = env_;
    env["BRAXMOOR_KEYS"] = keys;
    return home_.Run(args, env);
  }

  // What a direct run left: its output, the home's files and its screen log.
  struct DirectRun {
    RunResult result;
    std::map<std::string, std::string> files;
    std::string log;
  };
  // A direct run, after which the home is put back as it was for the same run through the bridge.
  DirectRun RunDirectThenRestore(const std::vector<std::string>& args) {
    SaveHome();
    DirectRun direct{RunDirect(args), HomeFiles(), ScreenLogText()};
    EXPECT_EQ(direct.result.exit_code, 0) << direct.result.output;
    RestoreHome();
    fs::remove(home_.screen_log());
    return direct;
  }

  // Keeps the home as it is, so that a second run can start from the same files.
  void SaveHome() { ASSERT_EQ(RunShell(home_.dir.path(), "cp -a home home.saved").exit_code, 0); }
  void RestoreHome() {
    ASSERT_EQ(RunShell(home_.dir.path(), "rm -rf home && cp -a home.saved home").exit_code, 0);
  }
  // Every file of the home but the screen log, with its bytes.
  std::map<std::string, std::string> HomeFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(home_.home)) {
      if (!entry.is_regular_file() || entry.path() == home_.screen_log()) continue;
      files[fs::relative(entry.path(), home_.home).string()] = ReadFileBytes(entry.path());
    }
    return files;
  }
  std::vector<std::string> ExchangeFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(exchange_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string ScreenLogText() const {
    return fs::exists(home_.screen_log()) ? ReadFileBytes(home_.screen_log()) : "";
  }

  void WriteSetupBase() {
    FixtureControl control;
    control.conferences = {{0, "Conf 0"}, {1, "Conf 1"}};
    home_.dir.MakeDir("home/bbs/TESTBBS");
    WriteFileBytes(home_.base + "CONTROL.DAT", ControlFile(control));
    WriteFileBytes(home_.settings + "DATABASE.DAT",
                   Record(0, 9999, 0) + Record(0xC0, 0, 12) + Record(0x40, 30, 7));
  }

  ImportHome home_;
  std::string exchange_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<BridgeServiceProcess> service_;
};

TEST_F(BridgeE2e, ImportWritesWhatADirectRunWrites) {
  home_.ZipPacket("TESTBBS.QWK", SmallBoardPacket("7"));
  const DirectRun direct = RunDirectThenRestore({"/IMPORT", "C:\\INBOX\\*.QWK"});
  Service();

  BridgeClient client = Client("00A001");
  client.Submit("C:\\", "/IMPORT C:\\INBOX\\*.QWK");
  BridgeStatus status;
  ASSERT_TRUE(client.WaitForEnd(&status)) << Service().Err();
  EXPECT_EQ(status.state, BridgeState::kEnded) << status.reason;
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(HomeFiles(), direct.files);
  EXPECT_EQ(ScreenLogText(), direct.log);
  // The last frame the DOS side shows is the direct run's last screen.
  std::optional<BridgeScreen> screen = client.Screen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(FrameBody(FormatScreenFrame(screen->screen, 1, "exit")),
            FrameBody(LastLoggedFrame(direct.log)));
  // The run's own output went to the service's, and the service named the request.
  EXPECT_EQ(Service().Out(), direct.result.out);
  EXPECT_NE(Service().Err().find("BX00A001"), std::string::npos);
  // Once the DOS side removed .STA and .SCR, the exchange holds nothing of the request.
  EXPECT_EQ(ExchangeFiles(), (std::vector<std::string>{"BX00A001.SCR", "BX00A001.STA"}));
  client.Finish();
  EXPECT_TRUE(ExchangeFiles().empty());
}

TEST_F(BridgeE2e, SetupEditorDrivenByKeysEqualsADirectRun) {
  const std::string scripts[] = {"Down Space Right Right 5 Enter 4 2 Enter Esc",
                                 "AltC 0 Enter 9 Enter y Esc", "F1 Esc Esc"};
  Service();
  for (const std::string& keys : scripts) {
    SCOPED_TRACE(keys);
    WriteSetupBase();
    RunResult direct = RunDirect({"/SETUP"}, keys);
    ASSERT_EQ(direct.exit_code, 0) << direct.output;
    const std::string direct_database = ReadFileBytes(home_.settings + "DATABASE.DAT");
    const std::string direct_log = ScreenLogText();

    WriteSetupBase();
    fs::remove(home_.screen_log());
    BridgeClient client = Client("00B001");
    client.Submit("C:\\", "/SETUP");
    BridgeStatus status;
    ASSERT_TRUE(client.TypeUntilEnd(ParseKeyScript(keys), &status)) << Service().Err();
    EXPECT_EQ(status.state, BridgeState::kEnded) << status.reason;
    EXPECT_EQ(ReadFileBytes(home_.settings + "DATABASE.DAT"), direct_database);
    EXPECT_EQ(ScreenLogText(), direct_log);
    client.Finish();
  }
}

TEST_F(BridgeE2e, ClosingScreenTonesAndItsWaitEndedByAKey) {
  home_.WriteState("string 10 = TESTBBS\ninteger 98 = 1\n");  // the reader's import lock
  const DirectRun direct = RunDirectThenRestore({"/IMPORT", "C:\\INBOX\\*.QWK"});
  WriteFileBytes(home_.dir.At("direct.log"), direct.log);
  const ScreenLog logged = ReadScreenLog(home_.dir.At("direct.log"));
  ASSERT_EQ(logged.tones.size(), 10u);

  Service();
  BridgeClient client = Client("013001");
  client.Submit("C:\\", "/IMPORT C:\\INBOX\\*.QWK");
  BridgeStatus status;
  // The closing screen waits up to 10 s; the key typed on the DOS side ends the wait.
  ASSERT_TRUE(client.TypeUntilEnd({}, &status)) << Service().Err();
  EXPECT_EQ(status.state, BridgeState::kEnded);
  EXPECT_EQ(HomeFiles(), direct.files);  // BRAXMOOR.LOG names the lock as a direct run does
  EXPECT_EQ(ScreenLogText(), direct.log);
  std::optional<BridgeScreen> screen = client.Screen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(FrameBody(FormatScreenFrame(screen->screen, 1, "exit")),
            FrameBody(LastLoggedFrame(direct.log)));
  // The last eight of the ten tones, the serial counting all ten.
  EXPECT_EQ(screen->last_tone_serial, 10);
  ASSERT_EQ(screen->tones.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(screen->tones[i].hz, logged.tones[i + 2].first);
    EXPECT_EQ(screen->tones[i].ticks, logged.tones[i + 2].second);
  }
}

TEST_F(BridgeE2e, RefusesWithTheReasonAndGoesOn) {
  struct Case {
    std::string id;
    std::string request;
    std::string reason;
  } cases[] = {
      {"00C001", "BXRQ 9\r\nDIR C:\\\r\nTAIL /FOLDERS\r\n",
       "the request does not begin with the line BXRQ 1"},
      {"00C002", EncodeBridgeRequest("C:\\", "/IMPORT " + std::string(600, 'x')),
       "the request is larger than 512 bytes"},
      {"00C003", EncodeBridgeRequest("D:\\MAIL", "/FOLDERS"),
       "drive D: has no mapping: set BRAXMOOR_DRIVE_D for the braxmoor service"},
      {"00C004", EncodeBridgeRequest("C:\\NOSUCH", "/FOLDERS"),
       "directory C:\\NOSUCH does not exist on drive C: (BRAXMOOR_DRIVE_C)"},
  };
  Service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    BridgeClient client = Client(c.id);
    client.SubmitBytes(c.request);
    BridgeStatus status;
    ASSERT_TRUE(client.WaitForEnd(&status)) << Service().Err();
    EXPECT_EQ(status.state, BridgeState::kRefused);
    EXPECT_EQ(status.reason, c.reason);
    EXPECT_FALSE(client.Exists(kBridgeClaimed));
    EXPECT_NE(Service().Err().find("BX" + c.id + " in " + exchange_ + ": refused: " + c.reason),
              std::string::npos)
        << Service().Err();
    client.Finish();
  }
  // The service still runs requests.
  BridgeClient good = Client("00C005");
  good.Submit("C:\\", "/FOLDERS");
  BridgeStatus status;
  ASSERT_TRUE(good.WaitForEnd(&status));
  EXPECT_EQ(status.state, BridgeState::kEnded);
  EXPECT_TRUE(Service().Running());
}

// A directory served without the DOS program in it would wait for requests that never come:
// the service says so as it starts, for that directory alone (the name is found in any case).
TEST_F(BridgeE2e, ADirectoryWithoutTheDosProgramIsNamedAtTheStart) {
  const std::string with_program = home_.dir.MakeDir("served");
  WriteFileBytes(with_program + "/braxmoor.exe", "stands for the DOS program");
  BridgeServiceProcess service(home_.dir.path(), {exchange_, with_program}, env_);
  const auto started = [&] { return service.Err().find("drive C: is ") != std::string::npos; };
  for (int i = 0; i < 200 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(started()) << service.Err();
  const std::string warning = "braxmoor --bridge: there is no BRAXMOOR.EXE in ";
  const std::string tail = ": requests come only from the BRAXMOOR.EXE that lies in the "
                           "directory served\n";
  EXPECT_NE(service.Err().find(warning + exchange_ + tail), std::string::npos) << service.Err();
  EXPECT_EQ(service.Err().find(warning + with_program), std::string::npos) << service.Err();
}

TEST_F(BridgeE2e, SecondRequestWaitsItsTurn) {
  WriteSetupBase();
  Service();
  BridgeClient first = Client("00D001");
  BridgeClient second = Client("00D002");
  first.Submit("C:\\", "/SETUP");
  BridgeScreen screen;
  ASSERT_TRUE(first.WaitForKeyWait(0, &screen)) << Service().Err();
  second.Submit("C:\\", "/FOLDERS");
  BridgeStatus queued;
  ASSERT_TRUE(second.WaitForState(BridgeState::kQueued, &queued)) << Service().Err();
  // The heartbeat goes on while it waits.
  EXPECT_TRUE(WaitUntil([&] {
    auto now = second.Status();
    return now && now->state == BridgeState::kQueued && now->heartbeat != queued.heartbeat;
  }));
  EXPECT_FALSE(second.Exists(kBridgeScreen));

  first.AppendKeys({kKeyEsc});
  BridgeStatus status;
  ASSERT_TRUE(first.WaitForEnd(&status));
  EXPECT_EQ(status.state, BridgeState::kEnded);
  ASSERT_TRUE(second.WaitForEnd(&status)) << Service().Err();
  EXPECT_EQ(status.state, BridgeState::kEnded);
  std::string err = Service().Err();
  EXPECT_LT(err.find("BX00D001 in " + exchange_ + ": ended"),
            err.find("BX00D002 in " + exchange_ + ": started"));
}

TEST_F(BridgeE2e, SigtermCutsOffTheRunAndTheNextRunRecovers) {
  // The unpack command waits while BLOCK exists, so the import is stopped half way.
  WriteFileBytes(home_.home + "unpack.sh",
                 "if [ -e BLOCK ]; then echo $$ >UNPACKING; exec sleep 120; fi\n"
                 "exec unzip -o -qq \"$1\" -d \"$2\"\n");
  home_.SetArchiver("sh unpack.sh %1 %2 /NOCLS");
  home_.ZipPacket("TESTBBS.QWK", SmallBoardPacket("7"));
  const auto uninterrupted = RunDirectThenRestore({"/IMPORT", "C:\\INBOX\\*.QWK"}).files;

  WriteFileBytes(home_.home + "BLOCK", "");
  Service();
  BridgeClient client = Client("00E001");
  BridgeClient queued = Client("00E002");
  client.Submit("C:\\", "/IMPORT C:\\INBOX\\*.QWK");
  ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(home_.home + "UNPACKING").empty(); }))
      << Service().Err();
  const pid_t unpacker = std::stoi(ReadFileBytes(home_.home + "UNPACKING"));
  queued.Submit("C:\\", "/FOLDERS");
  ASSERT_TRUE(queued.WaitForState(BridgeState::kQueued));

  Service().Signal(SIGTERM);
  int exit_status = 0;
  EXPECT_TRUE(Service().WaitForExit(10, &exit_status));
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0);
  for (const BridgeClient* c : {&client, &queued}) {
    auto status = c->Status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, BridgeState::kCutOff);
    EXPECT_EQ(status->reason, kStopped);
    c->Finish();
  }
  EXPECT_TRUE(ExchangeFiles().empty());
  // The unpack command went with the run: nothing touches the home any more.
  EXPECT_TRUE(WaitUntil([&] { return kill(unpacker, 0) != 0; }));

  fs::remove(home_.home + "BLOCK");
  fs::remove(home_.home + "UNPACKING");
  ASSERT_EQ(RunDirect({"/IMPORT", "C:\\INBOX\\*.QWK"}).exit_code, 0);
  EXPECT_EQ(HomeFiles(), uninterrupted);
}

TEST_F(BridgeE2e, StoppedServiceStopsTheHeartbeat) {
  WriteSetupBase();
  Service();
  BridgeClient client = Client("00F001");
  client.Submit("C:\\", "/SETUP");
  BridgeScreen screen;
  ASSERT_TRUE(client.WaitForKeyWait(0, &screen)) << Service().Err();
  Service().Signal(SIGSTOP);
  // Whatever was being written when it stopped is in place within a moment; then nothing moves.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  uint16_t beat = client.Status()->heartbeat;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(client.Status()->heartbeat, beat);
  // The run itself goes on: it takes a key while the service is stopped.
  client.AppendKeys({kKeyDown});
  EXPECT_TRUE(client.WaitForKeyWait(screen.key_waits, &screen));

  Service().Signal(SIGCONT);
  EXPECT_TRUE(WaitUntil([&] { return client.Status()->heartbeat != beat; }));
  client.AppendKeys({kKeyEsc});
  BridgeStatus status;
  ASSERT_TRUE(client.WaitForEnd(&status));
  EXPECT_EQ(status.state, BridgeState::kEnded);
}

TEST_F(BridgeE2e, CancelKillsTheRunOrDropsTheQueuedRequest) {
  WriteSetupBase();
  Service();
  BridgeClient running = Client("010001");
  BridgeClient queued = Client("010002");
  running.Submit("C:\\", "/SETUP");
  ASSERT_TRUE(running.WaitForKeyWait(0, nullptr)) << Service().Err();
  queued.Submit("C:\\", "/SETUP");
  ASSERT_TRUE(queued.WaitForState(BridgeState::kQueued));

  queued.Cancel();
  ASSERT_TRUE(WaitUntil([&] { return !queued.Exists(kBridgeStatus); })) << Service().Err();
  EXPECT_TRUE(running.Exists(kBridgeClaimed));
  running.Cancel();
  ASSERT_TRUE(WaitUntil([&] { return ExchangeFiles().empty(); })) << Service().Err();
  EXPECT_NE(
      Service().Err().find("BX010001 in " + exchange_ + ": given up by its DOS side: run killed"),
      std::string::npos);

  // The settings editor was killed, so the next run finds the base as it was.
  BridgeClient next = Client("010003");
  next.Submit("C:\\", "/FOLDERS");
  BridgeStatus status;
  ASSERT_TRUE(next.WaitForEnd(&status));
  EXPECT_EQ(status.state, BridgeState::kEnded);
}

TEST_F(BridgeE2e, RunWhoseDosSideWentAwayGivesWayToTheNext) {
  WriteSetupBase();
  Service();
  // This DOS side reads the screen once and never its status again (DOSBox closed, say).
  BridgeClient gone = Client("012001");
  gone.Submit("C:\\", "/SETUP");
  ASSERT_TRUE(gone.WaitForKeyWait(0, nullptr)) << Service().Err();
  BridgeClient next = Client("012002");
  next.Submit("C:\\", "/FOLDERS");
  BridgeStatus status;
  ASSERT_TRUE(next.WaitForEnd(&status)) << Service().Err();
  EXPECT_EQ(status.state, BridgeState::kEnded);
  EXPECT_FALSE(gone.Exists(kBridgeStatus));
  EXPECT_FALSE(gone.Exists(kBridgeClaimed));
  EXPECT_NE(Service().Err().find("BX012001 in " + exchange_ +
                                 ": its DOS side has not looked at the run for 20 s"),
            std::string::npos)
      << Service().Err();
}

// A run the service cannot start (its fork fails) is cut off with the reason; the next one runs.
TEST_F(BridgeE2e, RunThatCannotStartIsCutOffAndTheNextRuns) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  std::map<std::string, std::string> env = env_;
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  // Only the service's first fork fails.
  BridgeServiceProcess service(
      home_.dir.path(),
      {FindProgramOnPath("strace"), "-qq", "-o", "/dev/null", "-e", "trace=clone,clone3,fork", "-e",
       "inject=clone,clone3,fork:error=EAGAIN:when=1", BraxmoorBinary(), "--bridge", exchange_},
      BraxmoorEnvironment(env), home_.dir.path());
  BridgeClient failed = Client("012001");
  failed.Submit("C:\\", "/FOLDERS");
  BridgeStatus status;
  ASSERT_TRUE(failed.WaitForEnd(&status)) << service.Err();
  EXPECT_EQ(status.state, BridgeState::kCutOff);
  const std::string reason =
      "the braxmoor service could not start a run: " + std::string(std::strerror(EAGAIN));
  EXPECT_EQ(status.reason, reason);
  EXPECT_FALSE(failed.Exists(kBridgeClaimed));
  EXPECT_NE(service.Err().find("BX012001 in " + exchange_ + ": cut off: " + reason),
            std::string::npos)
      << service.Err();
  failed.Finish();

  BridgeClient next = Client("012002");
  next.Submit("C:\\", "/FOLDERS");
  ASSERT_TRUE(next.WaitForEnd(&status)) << service.Err();
  EXPECT_EQ(status.state, BridgeState::kEnded);
}

TEST_F(BridgeE2e, LeftoversOfAnEarlierServiceAreNeverRun) {
  BridgeClient stale = Client("011001");
  WriteFileBytes(stale.Path(kBridgeRequest), EncodeBridgeRequest("C:\\", "/FOLDERS"));
  timeval old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  ASSERT_EQ(utimes(stale.Path(kBridgeRequest).c_str(), old), 0);
  // A request that a killed service had claimed: its DOS side learns that it was cut off.
  BridgeClient claimed = Client("011002");
  WriteFileBytes(claimed.Path(kBridgeClaimed), EncodeBridgeRequest("C:\\", "/FOLDERS"));
  claimed.AppendKeys({kKeyEsc});
  Service();
  BridgeStatus status;
  ASSERT_TRUE(claimed.WaitForEnd(&status)) << Service().Err();
  EXPECT_EQ(status.state, BridgeState::kCutOff);
  EXPECT_EQ(status.reason, kStopped);
  EXPECT_FALSE(claimed.Exists(kBridgeClaimed));
  EXPECT_FALSE(claimed.Exists(kBridgeKeys));
  ASSERT_TRUE(WaitUntil([&] { return !stale.Exists(kBridgeRequest); })) << Service().Err();
  EXPECT_FALSE(stale.Exists(kBridgeStatus));
  EXPECT_FALSE(stale.Exists(kBridgeClaimed));
  EXPECT_NE(Service().Err().find("BX011001 in " + exchange_ + ": deleted unrun"),
            std::string::npos);
}

}  // namespace
}  // namespace brax::test

namespace brax::test {
namespace {

// braxstate init --dos lays out a home on drive C: with the DOS program beside BRAXTXT; the
// reader's import then runs through the bridge from the DOS directory.
TEST(BridgeInitE2e, DosHomeWithTheProgramImportsThroughTheBridge) {
  TempDir dir;
  // An installed layout of our own: braxstate with BRAXTXT, the help and the DOS program beside it.
  const std::string bin = dir.MakeDir("bin") + "/";
  fs::copy_file(BraxstateBinary(), bin + "braxstate");
  WriteFileBytes(bin + "BRAXTXT", ReadFileBytes(BuiltBraxtxt()));
  WriteFileBytes(bin + "BRAXMOOR.HLP", ReadFileBytes(BuiltHelpFile()));
  const std::string program = "\xB4\x4C\xCD\x21 stands for BRAXMOOR.EXE";
  WriteFileBytes(bin + "BRAXMOOR.EXE", program);
  dir.MakeDir("dos");
  RunResult init = RunShell(dir.path(), bin + "braxstate init dos/MAIL --dos 'c:\\mail'");
  ASSERT_EQ(init.exit_code, 0) << init.output;
  EXPECT_EQ(dir.Read("dos/MAIL/BRAXMOOR.EXE"), program);
  EXPECT_NE(init.output.find("BRAXMOOR_DRIVE_C=" + dir.At("dos") + " "), std::string::npos)
      << init.output;
  EXPECT_NE(init.output.find("BRAXMOOR /IMPORT C:\\MAIL\\INBOX\\*.QWK"), std::string::npos);
  RunResult dump = RunShell(dir.path(), BraxstateBinary() + " dump 'dos/MAIL/API.$$$'");
  EXPECT_NE(dump.out.find("string 5 = C:\\MAIL\\\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("string 117 = C:\\MAIL\\BBS\\MAIN\\DATABASE\\\n"), std::string::npos);

  const std::string mail = dir.At("dos/MAIL");
  ZipPacketInto(dir, mail + "/inbox/MAIN.QWK", SmallBoardPacket());
  BridgeServiceProcess service(
      dir.path(), {mail}, {{"BRAXMOOR_DRIVE_C", dir.At("dos")}, {"BRAXMOOR_CLOCK", kFixtureClock}});
  BridgeClient client(mail, "000001");
  client.Submit("C:\\MAIL", "/IMPORT C:\\MAIL\\INBOX\\*.QWK");
  BridgeStatus status;
  ASSERT_TRUE(client.WaitForEnd(&status)) << service.Err();
  EXPECT_EQ(status.state, BridgeState::kEnded) << status.reason;
  EXPECT_EQ(dir.Read("dos/MAIL/BBS/MAIN/DATABASE/000.NDX").size(), 10u) << service.Err();
  EXPECT_NE(service.Out().find("3 messages stored"), std::string::npos) << service.Out();

  // Without the DOS program the home is made all the same, and init says what is missing.
  fs::remove(bin + "BRAXMOOR.EXE");
  init = RunShell(dir.path(), bin + "braxstate init dos/OTHER --dos C:\\\\OTHER");
  ASSERT_EQ(init.exit_code, 0) << init.output;
  EXPECT_NE(init.output.find("no BRAXMOOR.EXE in " + bin.substr(0, bin.size() - 1)),
            std::string::npos)
      << init.output;
  EXPECT_FALSE(fs::exists(dir.At("dos/OTHER/BRAXMOOR.EXE")));
  EXPECT_NE(RunShell(dir.path(), bin + "braxstate init dos/BAD --dos MAIL").exit_code, 0);
}

}  // namespace
}  // namespace brax::test
