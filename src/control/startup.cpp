#include "control/startup.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/bridge_service.h"
#include "control/final_report.h"
#include "control/run_lock.h"
#include "control/run_report.h"
#include "control/text.h"
#include "folders/folder_purge.h"
#include "import/import_recovery.h"
#include "maint/pack.h"
#include "packet/discovery.h"
#include "platform/bridge_console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/host.h"
#include "screen/toolkit.h"
#include "setup/setup.h"

namespace brax {

namespace {

constexpr char kVersion[] = "braxmoor 1.0";
constexpr char kSharedStateFile[] = "API.$$$";
constexpr char kMessageTextFile[] = "BRAXTXT";
constexpr int16_t kHighestConference = 16377;
constexpr uint16_t kResidentCommand = 0xFF01;

void Usage(std::FILE* stream) {
  std::fprintf(
      stream,
      "usage: braxmoor [switches]\n"
      "\n"
      "Reads the reader's settings from API.$$$ in the current directory and runs one mode:\n"
      "  /FOLDERS          purge the reader's folders (with /AGE n: also messages n days old)\n"
      "  /SETUP            edit the conference settings of the current message base\n"
      "  /IMPORT spec      import the QWK packets matching spec (quote patterns: '/x/*.QWK')\n"
      "  /PACK id          pack the message base of the board id\n"
      "Further switches:\n"
      "  /KILL             delete each packet once its messages are stored\n"
      "  /READ             import messages the packet marks as read as well\n"
      "  /BATCH            no set-up editor (/SETUP only makes DATABASE.DAT); enables /MINSIZE\n"
      "  /MAXDAYS n        keep days of new conferences (default 7)\n"
      "  /MINSIZE n        with /BATCH: pass over packets smaller than n KB\n"
      "  /AGE n            with /FOLDERS: remove messages at least n days old\n"
      "  /FAX x, /PHONE x  accepted and ignored\n"
      "  --bridge DIR...   alone: serve the DOS program BRAXMOOR.EXE kept in each DIR\n"
      "  --help, --version\n");
}

// Why API.$$$ in the current directory was not taken.
std::string SharedStateProblem() {
  const std::string where = " in " + PrintableName(CurrentDirectory());
  if (!FileExists(kSharedStateFile)) {
    return std::string("no ") + kSharedStateFile + where +
           ": run braxmoor in the directory where the reader keeps it";
  }
  // A pipe, socket or device is never opened: reading it could wait for ever.
  if (!FileExists(kSharedStateFile, kAttrReadOnly | kAttrHidden)) {
    return std::string(kSharedStateFile) + where + " is not a regular file";
  }
  DosFile file;
  uint8_t version[2] = {0, 0};
  uint32_t done = 0;
  if (file.Open(kSharedStateFile, FileAccess::kRead) != kDosOk ||
      file.Read(version, 2, &done) != kDosOk) {
    return std::string(kSharedStateFile) + where + " cannot be read";
  }
  if (done < 2) return std::string(kSharedStateFile) + where + " is too short to be used";
  return std::string(kSharedStateFile) + where + " is not usable: version " +
         std::to_string(static_cast<int16_t>(version[0] | (version[1] << 8))) +
         ", the program needs " + std::to_string(kLowestSharedStateVersion) + " or later";
}

// The run's date and time as every summary line begins with it.
std::string RunStamp(const DateTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute);
  return text;
}

bool IsHelpWord(const std::string& word) {
  for (const char* help : {"-h", "-?", "/?", "/H", "/HELP", "-help", "--help"}) {
    if (EqualsNoCase(word, help)) return true;
  }
  return false;
}

// A word meant as a switch: "-x", or "/" and letters or digits alone ("/IMPROT"); "/home/me/x"
// and "/x.QWK" are paths, and so is "/tmp" when it exists.
bool LooksLikeSwitch(const std::string& word) {
  if (word[0] == '-') return true;
  if (word[0] != '/' || word.size() == 1) return false;
  for (size_t i = 1; i < word.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(word[i])) && word[i] != '?') return false;
  }
  return !FileExists(word, kAttrAnyFile | kAttrDirectory);
}

// Problems of the command line; the further /IMPORT words that name no file are dropped.
void CheckCommandLine(RunReport& report, RunOptions& options, const std::string& tail) {
  std::vector<std::string> packets;
  for (const std::string& word : options.more_packets) {
    if (FileExists(word, 0) || DirectoryExists(word)) {
      packets.push_back(word);
    } else {
      options.rest += " " + word;
    }
  }
  options.more_packets = std::move(packets);
  bool help = false;
  for (const std::string& word : IgnoredWords(options.rest)) {
    help |= IsHelpWord(word);
    if (LooksLikeSwitch(word)) {
      const std::string nearest = IsHelpWord(word) ? std::string() : NearestSwitch(word);
      report.AddProblem("unknown switch " + PrintableName(word) + " ignored" +
                        (nearest.empty() ? "" : ": did you mean " + nearest + "?"));
    } else {
      report.AddProblem("stray word \"" + PrintableName(word) + "\" ignored: not a switch" +
                        (FileExists(word, kAttrAnyFile | kAttrDirectory)
                             ? " (a file is imported only when named after /IMPORT)"
                             : ", and no such file"));
    }
  }
  if (help) Usage(stderr);
  for (const std::string& note : options.value_notes) report.AddProblem(note);
  if (options.import_spec.empty() && FindNoCase(tail, "/IMPORT") != std::string::npos) {
    report.AddProblem(
        "/IMPORT needs a value: the packets to import, as in /IMPORT '/home/me/qwk/*.QWK'");
  }
  if (options.pack_name.empty() && FindNoCase(tail, "/PACK") != std::string::npos) {
    report.AddProblem("/PACK needs a value: the id of the board whose base is packed");
  }
}

void ShowCannotOpen(Context& ctx, const std::string& directory) {
  ClearScreen(ctx);
  PutText(ctx, "Could not open " + directory + kMessageTextFile, 1, 1, 0x07);
  ctx.console.Changed();
  ctx.console.Bell();
  ctx.console.WaitKey();
}

// Before a mode changes a base, under the run lock: a stopped import is finished or undone (a
// change made over it would make it impossible to undo), then a stopped pack of the base is
// completed or dropped as the next /PACK would, so nothing works on a half-switched base. The
// pack mode completes its own base's pack itself. False when one stays; it said why.
bool SettleStoppedRuns(Context& ctx, bool pack_too) {
  if (!RecoverInterruptedImport(ctx)) return false;
  return !pack_too || CompleteStoppedPack(ctx, ctx.state.string(kApiBaseDir));
}

// Runs the mode the switches ask for; a run given arguments that ask for none says so.
void RunOneMode(Context& ctx, bool has_arguments) {
  const RunOptions& options = ctx.options;
  // Every mode changes the base, the settings or the folders: a second run waits for the first.
  const bool pack = !options.pack_name.empty() && ctx.state.integer(kApiPackLock) == 0;
  DirectoryLock lock;
  if (options.folders || options.setup || options.import_mode || pack) lock = TakeRunLock(ctx);
  const bool setup_runs = options.setup && !options.folders;
  const bool pack_runs = pack && !options.folders && !options.setup && !options.import_mode;
  if (setup_runs && !SettleStoppedRuns(ctx, true)) return;
  if (pack_runs && !SettleStoppedRuns(ctx, false)) return;
  if (options.folders) {
    RunFolderPurge(ctx);
  } else if (options.setup) {
    RunSetupMode(ctx);
  } else if (options.import_mode) {
    // The import settles them once its own conditions hold.
    RunImportMode(ctx, [](Context& c) { return SettleStoppedRuns(c, true); });
  } else if (pack) {
    PackBase(ctx);
  } else if (!options.pack_name.empty()) {
    ReportProblem(ctx, "/PACK " + PrintableName(options.pack_name) +
                           " not run: the reader's pack lock is set in API.$$$");
  } else if (has_arguments && ctx.report.problems().empty()) {
    ReportProblem(ctx, "nothing to do: give /IMPORT, /PACK, /FOLDERS or /SETUP (braxmoor --help)");
  }
}

// A terminal that could not show the whole screen.
void CheckTerminalSize(Context& ctx) {
  const TerminalSize cut = ctx.console.SmallestTerminal();
  if (cut.rows == 0) return;
  ReportProblem(ctx, "the terminal is " + std::to_string(cut.columns) + "x" +
                         std::to_string(cut.rows) + " (columns x rows); the screen needs " +
                         std::to_string(kScreenColumns) + "x" + std::to_string(kScreenRows) +
                         ", so part of it was cut off");
}

}  // namespace

void SendToResident(const SharedState& state, std::string_view command) {
  // On this host the BIOS area never holds a signature: API integer 336 alone names the service.
  if (state.integers[kApiResidentInterrupt] == 0) return;
  SendResidentDatagram(kResidentCommand, static_cast<uint16_t>(state.switches[kSwitchResidentCx]),
                       command);
}

int RunProgram(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bridge") == 0) {
    if (argc < 3) {
      Usage(stderr);
      return 1;
    }
    // Each request runs as if braxmoor had been started with its tail, on the DOS side's screen.
    auto run_request = [](const BridgeRun& run) {
      const std::string log_path = GetEnvironment("BRAXMOOR_SCREEN_LOG").value_or("");
      return RunProgram(SplitCommandTail(run.tail),
                        [&] { return OpenBridgeConsole(run.exchange_dir, run.id, log_path); });
    };
    return RunBridgeService(std::vector<std::string>(argv + 2, argv + argc), run_request);
  }
  return RunProgram(std::vector<std::string>(argv + 1, argv + argc), OpenConsole);
}

int RunProgram(const std::vector<std::string>& args, const ConsoleOpener& open_console) {
  if (args.size() == 1 && args[0] == "--help") {
    Usage(stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s\n", kVersion);
    return 0;
  }
  std::string tail;
  for (const std::string& arg : args) {
    if (!tail.empty()) tail += ' ';
    tail += arg;
  }

  // Without arguments the user is shown how to call the program; the run goes on as usual.
  if (args.empty()) Usage(stderr);
  RunReport report;
  report.SetStamp(RunStamp(Now()));
  RunOptions options = ParseCommandLine(tail);
  CheckCommandLine(report, options, tail);
  // Without an accepted shared state the run ends at once: no terminal, no screen log.
  SharedState state;
  if (!LoadSharedState(kSharedStateFile, state)) {
    report.AddProblem(SharedStateProblem());
    report.Print(stdout, stderr);
    return 0;
  }

  std::unique_ptr<Console> console = open_console();
  MemoryPool memory(MemoryPool::CeilingFromEnvironment());
  Context ctx(*console, memory);
  const CursorState saved_cursor = ctx.screen().cursor;
  ctx.screen().cursor.visible = false;
  ctx.options = std::move(options);
  ctx.state = std::move(state);
  ctx.report = std::move(report);

  const std::string directory = ctx.state.string(kApiProgramDir);
  if (!LoadMessageTexts(directory + kMessageTextFile, ctx.memory, ctx.texts, ctx.state)) {
    const std::string unmapped = DriveMappingNote(directory);
    ReportProblem(ctx, std::string("cannot open ") + kMessageTextFile + " in " +
                           PrintablePath(directory) +
                           (unmapped.empty() ? " (the program directory)" : unmapped));
    ShowCannotOpen(ctx, directory);
  } else {
    ctx.product_title = ctx.state.integer(kApiEdition) == -1 ? "Quellmark " : "Gildra\xFD";
    ctx.state.integer(kApiTableMemory) = 0;
    ctx.state.integer(kApiBaseListFile) = 0;
    ctx.state.integer(kApiPacketControlFile) = 0;
    ctx.state.integer(kApiHighestConference) = kHighestConference;
    RunOneMode(ctx, !args.empty());
    SendToResident(ctx.state, "/STOP");
    if (!ctx.final_message.empty()) {
      ReportProblem(ctx, PrintableText(ctx.final_message));
      FinalReport(ctx);
    }
  }

  ctx.screen().cursor = saved_cursor;
  console->Close();
  CheckTerminalSize(ctx);
  ctx.report.Print(stdout, stderr);
  return 0;
}

}  // namespace brax
