#include "control/startup.h"

#include <cstdio>
#include <cstring>

#include "control/final_report.h"
#include "control/run_lock.h"
#include "control/text.h"
#include "folders/folder_purge.h"
#include "import/import_journal.h"
#include "maint/pack.h"
#include "packet/discovery.h"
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

void Usage() {
  std::printf(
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
      "  /BATCH            run without the set-up dialogue; enables /MINSIZE\n"
      "  /MAXDAYS n        keep days of new conferences (default 7)\n"
      "  /MINSIZE n        with /BATCH: pass over packets smaller than n KB\n"
      "  /AGE n            with /FOLDERS: remove messages at least n days old\n"
      "  /FAX x, /PHONE x  accepted and ignored\n"
      "  --help, --version\n");
}

void ShowCannotOpen(Context& ctx, const std::string& directory) {
  ClearScreen(ctx);
  PutText(ctx, "Could not open " + directory + kMessageTextFile, 1, 1, 0x07);
  ctx.console.Changed();
  ctx.console.Bell();
  ctx.console.WaitKey();
}

void RunOneMode(Context& ctx) {
  const RunOptions& options = ctx.options;
  // Every mode changes the base, the settings or the folders: a second run waits for the first.
  const bool pack = !options.pack_name.empty() && ctx.state.integer(kApiPackLock) == 0;
  DirectoryLock lock;
  if (options.folders || options.setup || options.import_mode || pack) lock = TakeRunLock(ctx);
  // A pack or a settings edit on a base that a stopped import left half done would make that
  // import impossible to undo: it is undone first (the import mode does so itself).
  const bool setup_runs = options.setup && !options.folders;
  const bool pack_runs = pack && !options.folders && !options.setup && !options.import_mode;
  if (setup_runs || pack_runs) {
    if (!RecoverInterruptedImport(ctx)) return;
  }
  if (options.folders) {
    RunFolderPurge(ctx);
  } else if (options.setup) {
    RunSetupMode(ctx);
  } else if (options.import_mode) {
    RunImportMode(ctx);
  } else if (pack) {
    PackBase(ctx);
  }
}

}  // namespace

void SendToResident(const SharedState& state, std::string_view command) {
  // On this host the BIOS area never holds a signature: API integer 336 alone names the service.
  if (state.integers[kApiResidentInterrupt] == 0) return;
  SendResidentDatagram(kResidentCommand, static_cast<uint16_t>(state.switches[kSwitchResidentCx]),
                       command);
}

int RunProgram(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    Usage();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  // Without an accepted shared state the run ends silently: no terminal, no screen log.
  RunOptions options = ParseCommandLine(tail);
  SharedState state;
  if (!LoadSharedState(kSharedStateFile, state)) return 0;

  std::unique_ptr<Console> console = OpenConsole();
  MemoryPool memory(MemoryPool::CeilingFromEnvironment());
  Context ctx(*console, memory);
  const CursorState saved_cursor = ctx.screen().cursor;
  ctx.screen().cursor.visible = false;
  ctx.options = std::move(options);
  ctx.state = std::move(state);

  const std::string directory = ctx.state.string(kApiProgramDir);
  if (!LoadMessageTexts(directory + kMessageTextFile, ctx.memory, ctx.texts, ctx.state)) {
    ShowCannotOpen(ctx, directory);
  } else {
    ctx.product_title = ctx.state.integer(kApiEdition) == -1 ? "Quellmark " : "Gildra\xFD";
    ctx.state.integer(kApiTableMemory) = 0;
    ctx.state.integer(kApiBaseListFile) = 0;
    ctx.state.integer(kApiPacketControlFile) = 0;
    ctx.state.integer(kApiHighestConference) = kHighestConference;
    RunOneMode(ctx);
    SendToResident(ctx.state, "/STOP");
    if (!ctx.final_message.empty()) FinalReport(ctx);
  }

  ctx.screen().cursor = saved_cursor;
  console->Close();
  return 0;
}

}  // namespace brax
