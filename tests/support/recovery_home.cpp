/*
 * Sets up a reader home for stop and crash tests of an import. The constructor imports a first
 * packet, plants aged settings files, queues the next packets and copies home to "kept". Each run
 * then restores from kept, imports (possibly under a prefix such as strace killing the program)
 * and compares a Snapshot against the uninterrupted result. CountCalls and Calls trace a fresh
 * import to learn the calls made, Points picks which ones to stop at, and KilledAt or KilledAtLine
 * turn one into a strace prefix. KeptHome follows the same keep, restore, import and snapshot
 * order over its member h.
 */
#include "support/recovery_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "support/qwk_fixture.h"

namespace brax::test {

namespace fs = std::filesystem;

// Files of the reader above this size are compared by size and their ends (a sparse base).
constexpr size_t kLargeFile = 16u << 20;

PacketFiles FirstPacketFiles() {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {5, "Tech Talk"}};
  std::vector<FixtureMessage> messages = {PacketMessage(0, "101", 3),
                                          PacketMessage(0, "102", 2, "John Doe"),
                                          PacketMessage(1, "103", 4), PacketMessage(5, "104", 2)};
  messages[3].active = 226;  // deleted: a pack removes it
  PacketFiles files = PacketWithIndexes(messages);
  files["CONTROL.DAT"] = ControlFile(control);
  files["NEWFILES.DAT"] = "New files\r\nGAME.ZIP  a game\r\n";
  return files;
}

// Touches every kind of reader file: new conference names (the base control file is rewritten
// and the settings file grows), personal mail, an attachment, a new-files list, a service with
// its file and a welcome bulletin newer than the one kept.
PacketFiles SecondPacketFiles(int count) {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Local Chat"}, {7, "New Things"}};
  std::vector<FixtureMessage> messages;
  for (int i = 0; i < count; ++i) {
    // i % 3 cycles the conferences 0, 1, 7, blocks run from 2 to 5, and every fifth message goes
    // to JOHN DOE; for example, i = 5 gives conference 7, 3 blocks and JOHN DOE. The line after
    // this needs a count of at least 5.
    int conference = i % 3 == 2 ? 7 : i % 3;
    messages.push_back(PacketMessage(conference, std::to_string(200 + i), 2 + i % 4,
                                     i % 5 == 0 ? "JOHN DOE" : "ALL"));
  }
  messages[4].active = 226;
  PacketFiles files = PacketWithIndexes(messages, nullptr, "Producer block of packet two");
  files["CONTROL.DAT"] = ControlFile(control);
  files["ATTACHED.LST"] = "1,2,REPORT.TXT,SAVED.TXT\r\n";
  files["REPORT.TXT"] = "attached text\r\n";
  files["NEWFILES.DAT"] = "New files\r\nDEMO.ZIP  a demo\r\nTOOL.ZIP  a tool\r\n";
  files["SERVICES.DAT"] = "weather\r\nDaily weather report\r\n";
  files["WEATHER.ZIP"] = "new weather archive";
  files["WELCOME"] = "Welcome to the new board\r\n";
  return files;
}

PacketFiles ThirdPacketFiles() {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {5, "Tech Talk"}};
  std::vector<FixtureMessage> messages = {PacketMessage(0, "301", 2),
                                          PacketMessage(5, "302", 5, "JOHN DOE"),
                                          PacketMessage(5, "303", 3)};
  PacketFiles files = PacketWithIndexes(messages, nullptr, "Producer block of packet three");
  files["CONTROL.DAT"] = ControlFile(control);
  return files;
}

// A command prefix under which strace sends SIGKILL on the n-th call of `syscall`, counting from
// 1, and throws its trace away.
std::string KilledAt(const std::string& syscall, int n) {
  return "strace -qq -o /dev/null -e trace=" + syscall + " -e inject=" + syscall +
         ":signal=SIGKILL:when=" + std::to_string(n);
}

namespace {

std::string ReadEnds(const std::string& path) {
  // The first and last 4096 bytes, joined, so a large file is compared without reading all of it.
  RunResult r = RunShell("/", "head -c 4096 '" + path + "'; tail -c 4096 '" + path + "'");
  return r.output;
}

}  // namespace

RecoveryHome::RecoveryHome(bool third_packet) {
  h_.ZipPacket("FIRST.QWK", FirstPacketFiles());
  RunResult r = h_.Run({"/IMPORT", h_.inbox + "*.QWK"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The setup import's screen log is removed so it is not part of the kept state.
  fs::remove(h_.screen_log());
  WriteFileBytes(h_.settings + "WELCOME", "Welcome, the old text\r\n");
  WriteFileBytes(h_.settings + "WEATHER.ZIP", "old weather archive");
  for (const char* name : {"WELCOME", "WEATHER.ZIP"}) {
    // Set 400 days back so the second packet's WELCOME and WEATHER.ZIP are newer than the kept
    // ones.
    fs::last_write_time(h_.settings + name,
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  }
  h_.ZipPacket("SECOND.QWK", SecondPacketFiles());
  if (third_packet) h_.ZipPacket("THIRD.QWK", ThirdPacketFiles());
  Keep();
}

Files RecoveryHome::Uninterrupted() {
  Restore();
  Import();
  return Snapshot();
}

// cp -a keeps modes and times, so the aged files stay older after each restore.
void RecoveryHome::Keep() { RunShell(h_.dir.path(), "rm -rf kept && cp -a home kept"); }
void RecoveryHome::Restore() { RunShell(h_.dir.path(), "rm -rf home && cp -a kept home"); }

namespace {

RunResult ImportInto(const ImportHome& h, const std::string& prefix, const std::string& switches) {
  // A leak checker cannot work under a tracer: a sanitized program under strace goes without.
  const std::string leaks =
      prefix.rfind("strace", 0) == 0 ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " : "";
  // BRAXMOOR_KEYS is cleared and the clock fixed, so each run starts from the same inputs.
  return RunShell(h.home, leaks + "BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" + std::string(kFixtureClock) +
                              "' " + prefix + " " + BraxmoorBinary() + " /IMPORT '" + h.inbox +
                              "*.QWK' " + switches);
}

}  // namespace

RunResult RecoveryHome::Import(const std::string& prefix, const std::string& switches) const {
  return ImportInto(h_, prefix, switches);
}

Files RecoveryHome::Snapshot() const {
  Files files;
  for (const std::string& f : h_.dir.ListFiles()) {
    // Keys drop the "home/" prefix, and the screen log is left out.
    if (f.rfind("home/", 0) != 0 || f == "home/screen.log") continue;
    std::string path = h_.dir.At(f);
    if (fs::file_size(path) > kLargeFile) {
      std::string bytes = ReadEnds(path);
      files[f.substr(5)] = "size " + std::to_string(fs::file_size(path)) + ": " + bytes;
    } else {
      files[f.substr(5)] = ReadFileBytes(path);
    }
  }
  return files;
}

int RecoveryHome::CountCalls(const std::string& syscall) {
  Restore();
  std::string trace = h_.dir.At("trace.txt");
  Import("strace -qq -o " + trace + " -e trace=" + syscall);
  int count = 0;
  // Counts "name(" in the trace, which holds only that syscall's lines besides signal and exit
  // lines.
  for (size_t at = 0; (at = ReadFileBytes(trace).find(syscall + "(", at)) != std::string::npos;
       ++at) {
    ++count;
  }
  fs::remove(trace);
  return count;
}

// For up to 14 calls, every call is tried. Beyond that, at most 11 spread points are used; for
// example, count 20 gives 1, 2, 3, 4, 8, 10, 12, 16, 18, 19, 20. The set drops duplicates and
// sorts them.
std::vector<int> Points(int count) {
  std::set<int> points;
  if (count <= 14) {
    for (int n = 1; n <= count; ++n) points.insert(n);
  } else {
    for (int n : {1, 2, 3, count / 5, 2 * count / 5, count / 2, 3 * count / 5, 4 * count / 5,
                  count - 2, count - 1, count}) {
      points.insert(n);
    }
  }
  return {points.begin(), points.end()};
}

RunResult KeptHome::Import(const std::string& prefix) const { return ImportInto(h, prefix, ""); }

void KeptHome::Keep() const {
  // Removes the screen log before copying, so restored homes start without it.
  RunShell(h.dir.path(), "rm -rf kept && rm -f home/screen.log && cp -a home kept");
}

void KeptHome::Restore() const { RunShell(h.dir.path(), "rm -rf home && cp -a kept home"); }

Files KeptHome::Snapshot() const {
  Files got;
  for (const std::string& f : h.dir.ListFiles()) {
    // Unlike RecoveryHome::Snapshot, keys keep "home/", both log files are left out, and large
    // files are read whole.
    if (f.rfind("home/", 0) == 0 && f != "home/screen.log" && f != "home/BRAXMOOR.LOG") {
      got[f] = ReadFileBytes(h.dir.At(f));
    }
  }
  return got;
}

std::vector<std::string> KeptHome::Calls(const std::string& syscalls) const {
  Restore();
  const std::string trace = h.dir.At("trace.txt");
  // -y prints the path beside each descriptor in the trace.
  Import("strace -qq -y -o " + trace + " -e trace=" + syscalls);
  const std::string calls = ReadFileBytes(trace);
  std::filesystem::remove(trace);
  std::vector<std::string> lines;
  for (size_t at = 0; at < calls.size();) {
    const size_t end = std::min(calls.find('\n', at), calls.size());
    // Signals and the exit are not calls.
    if (calls.compare(at, 3, "---") != 0 && calls.compare(at, 3, "+++") != 0) {
      lines.push_back(calls.substr(at, end - at));
    }
    at = end + 1;
  }
  return lines;
}

// Gives the prefix that kills the import at calls[at]. n counts the lines up to and including `at`
// that start with the same name; for example, openat, write, openat with at = 2 gives openat at 2.
std::string KilledAtLine(const std::vector<std::string>& calls, size_t at) {
  const std::string name = calls[at].substr(0, calls[at].find('('));
  int n = 0;
  for (size_t i = 0; i <= at; ++i) n += calls[i].rfind(name + "(", 0) == 0 ? 1 : 0;
  return KilledAt(name, n);
}

}  // namespace brax::test
