#include "packet/discovery.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "control/final_report.h"
#include "control/run_report.h"
#include "control/text.h"
#include "import/import.h"
#include "import/import_journal.h"
#include "import/message_base.h"
#include "import/wrap_up.h"
#include "maint/pack.h"
#include "packet/archive.h"
#include "packet/control_file.h"
#include "packet/disposal.h"
#include "packet/file_helpers.h"
#include "packet/new_files.h"
#include "platform/dos_path.h"
#include "platform/file_state.h"
#include "screen/toolkit.h"
#include "services/service_list.h"

namespace brax {

namespace {

// The base directory without its last character; created (its last level) when missing.
void EnsureBaseDirectory(Context& ctx, const std::string& base_dir) {
  if (base_dir.empty()) return;
  std::string dir = base_dir.substr(0, base_dir.size() - 1);
  if (dir.empty() || DirectoryExists(dir) || FileExists(dir, kAttrAnyFile | kAttrDirectory)) {
    return;
  }
  if (MakeDirectory(dir) != kDosOk) {
    const std::string parent = DirectoryPart(dir);
    ReportProblem(ctx,
                  "cannot create the base directory " + PrintablePath(base_dir) +
                      (DirectoryExists(parent) ? std::string()
                                               : ": " + PrintablePath(parent) + " does not exist"));
  }
}

// What became of the packet file after its import.
std::string PacketFateText(const Context& ctx) {
  if (FileExists(ctx.packet.path, kAttrAnyFile)) return "kept";
  if (!ctx.packet.renamed_to.empty()) return "renamed to " + PrintableName(ctx.packet.renamed_to);
  return ctx.options.kill_packets ? "deleted" : "kept";
}

int64_t SpaceNeeded(const std::string& work_dir) {
  int64_t needed = FileSizeOf(work_dir + "MESSAGES.DAT");
  for (const DirEntry& entry : FindFiles(work_dir + "*.NDX", kAttrAnyFile)) needed += entry.size;
  return needed;
}

// The reader's files a packet may change, noted before the first of them is touched: those
// appended to keep the tail a torn record may be overwritten in, the others all their bytes.
int NoteBaseFiles(Context& ctx, ImportJournal& journal) {
  SharedState& state = ctx.state;
  const std::string base_dir = state.string(kApiBaseDir);
  std::vector<std::string> appended = {base_dir + "MESSAGES.DAT", base_dir + "PERSONAL.NDX",
                                       base_dir + "IMPORT", base_dir + "NEWFILES.DAT",
                                       state.string(kApiSettingsDir) + "SERVICES.LST"};
  for (const DirEntry& entry : FindFiles(base_dir + "*.NDX", kAttrAnyFile)) {
    appended.push_back(base_dir + entry.name);
  }
  int rc = journal.NoteFiles(appended, ImportJournal::Keep::kTail);
  if (rc == kDosOk) {
    rc = journal.NoteFiles({DatabasePath(ctx), base_dir + "NAMES.DAT", base_dir + "CONTROL.DAT",
                            base_dir + "CONTROL.$$$"},
                           ImportJournal::Keep::kWhole);
  }
  if (rc == kDosOk) rc = journal.NoteNewFilesIn(base_dir, "*.NDX");
  return rc;
}

// The packet's own files, in turn, for as long as none of them fails the packet.
void TakeInPacketFiles(Context& ctx, ImportRun& run) {
  const CurrentPacket& packet = ctx.packet;
  if (FileExists(ctx.state.string(kApiWorkDir) + "CONTROL.DAT")) ReadPacketControlFile(ctx);
  if (!packet.failed()) MergeNewFilesList(ctx);
  if (!packet.failed()) UpdateServiceList(ctx);
  if (!packet.failed() && ctx.state.integer(kApiPacketTotal) >= 1) LoadReadBitmap(ctx);
  if (!packet.failed()) ImportPacketMessages(ctx, run);
}

// The intake steps for one packet file, up to its wrap-up; the packet's changes are journaled.
void ImportOnePacket(Context& ctx, ImportRun& run, ImportJournal& journal) {
  SharedState& state = ctx.state;
  const std::string work_dir = state.string(kApiWorkDir);
  const std::string base_dir = state.string(kApiBaseDir);

  std::string unpack_failure;
  if (!FileExists(work_dir + "CONTROL.DAT")) {
    EmptyWorkDirectory(ctx);
    unpack_failure = UnpackPacket(ctx, ctx.packet.path, work_dir);
    // An archive may hold links or pipes; only plain files are taken from it.
    RemoveSpecialEntries(work_dir);
    if (ctx.packet.path.find(".!") == std::string::npos) ctx.packet.rename_allowed = true;
  }
  if (!FileExists(work_dir + "*.*")) {
    ReportPacketPassedOver(ctx, ctx.packet.path,
                           "nothing was unpacked from it into " + PrintablePath(work_dir));
    EmptyWorkDirectory(ctx);
    return;
  }
  // Part of a packet is not stored: its files may end anywhere.
  if (!unpack_failure.empty()) {
    ctx.packet.FailUnpack(unpack_failure);
    return;
  }

  EnsureBaseDirectory(ctx, base_dir);
  ctx.packet.Check(NoteBaseFiles(ctx, journal),
                   ImportJournal::PathIn(state.string(kApiSettingsDir)));
  if (ctx.packet.failed()) return;
  if (!ctx.conferences.base_list_loaded) {
    if (!FileExists(base_dir + "CONTROL.DAT")) {
      MoveFile(ctx.memory, work_dir + "CONTROL.DAT", base_dir + "CONTROL.DAT");
      if (!FileExists(base_dir + "CONTROL.DAT")) {
        ctx.packet.Fail(PacketFault::kWriteFailed, base_dir + "CONTROL.DAT");
      }
      DeleteIfPresent(work_dir + "CONTROL.DAT");
    }
    LoadBaseConferenceList(ctx);
    ctx.conferences.base_list_loaded = true;
  }

  // The checksum belongs to the control file of this packet; one without leaves it 0.
  ctx.conferences.packet_checksum = 0;
  if (!ctx.packet.failed()) {
    const int64_t needed = SpaceNeeded(work_dir), free_space = FreeDiskSpace(base_dir);
    if (needed >= free_space) {
      ReportPacketPassedOver(ctx, ctx.packet.path,
                             "not enough space for the base: " + std::to_string(needed) +
                                 " bytes needed, " + std::to_string(free_space) + " free");
      EmptyWorkDirectory(ctx);
      return;
    }
    TakeInPacketFiles(ctx, run);
  }
  WrapUpPacket(ctx);
}

// The summary line of a packet that went through its import and disposal.
void ReportPacketStored(Context& ctx, const ImportRun& run, int32_t total_before,
                        int32_t personal_before) {
  SharedState& state = ctx.state;
  PacketFigures figures;
  figures.stored = run.total - total_before;
  figures.personal = run.personal - personal_before;
  figures.conferences = static_cast<int32_t>(run.conferences.size());
  figures.board = PrintableText(state.string(kApiBoardName));
  const std::string id = PrintableText(state.string(kApiBoardId));
  if (!id.empty()) figures.board += " (" + id + ")";
  figures.fate = PacketFateText(ctx);
  ReportPacketImported(ctx, figures);
}

// The packets of the import spec, and of the further names when the shell expanded a pattern:
// each directory and name once, in the order one directory search would give them.
std::vector<std::pair<std::string, std::string>> PacketsToImport(const RunOptions& options) {
  std::vector<std::pair<std::string, std::string>> packets;
  std::vector<std::string> specs = {options.import_spec};
  specs.insert(specs.end(), options.more_packets.begin(), options.more_packets.end());
  for (const std::string& spec : specs) {
    for (const DirEntry& entry : FindFiles(spec, 0)) {
      packets.emplace_back(DirectoryPart(spec), entry.name);
    }
  }
  if (options.more_packets.empty()) return packets;
  auto key = [](const std::pair<std::string, std::string>& p) {
    return ToUpperAscii(p.first + p.second);
  };
  std::stable_sort(packets.begin(), packets.end(),
                   [&key](const auto& a, const auto& b) { return key(a) < key(b); });
  packets.erase(std::unique(packets.begin(), packets.end(),
                            [&key](const auto& a, const auto& b) { return key(a) == key(b); }),
                packets.end());
  return packets;
}

// Says why an import spec found nothing: its directory is missing, or nothing matches.
void ReportNothingFound(Context& ctx, const std::string& spec) {
  const std::string dir = DirectoryPart(spec);
  if (!dir.empty() && !DirectoryExists(dir)) {
    ReportProblem(ctx, "/IMPORT: the directory " + PrintableName(dir) + " does not exist");
  } else {
    ReportProblem(ctx, "/IMPORT: no packet matches " + PrintableName(spec));
  }
}

// After a packet was rolled back, the conference tables are loaded again from the base's files,
// so no later packet carries the names of one that was not stored.
void ForgetPacketConferences(Context& ctx) {
  if (ctx.packet_control_file.is_open()) ctx.packet_control_file.Close();
  if (ctx.base_list_file.is_open()) ctx.base_list_file.Close();
  ctx.state.integer(kApiPacketControlFile) = 0;
  ctx.state.integer(kApiBaseListFile) = 0;
  ctx.conferences.Clear();
  ctx.conferences.base_list_loaded = false;
}

// The intake steps for one packet file found by the search: all of the packet is stored, or
// nothing of it. The packet is disposed of only once its files are on the disk. False when a
// packet could not be undone: no other packet may start over its journal.
bool TakePacket(Context& ctx, ImportRun& run, const std::string& search_dir,
                const std::string& file_name) {
  SharedState& state = ctx.state;

  DrawListScreen(ctx);
  PutText(ctx, ctx.Msg(7), 5, 7, ctx.ColourOr(0x1E, 0x07));
  PutText(ctx, ctx.Msg(8), 5, 55, ctx.ColourOr(0x1E, 0x07));
  // The total counts the whole run: each packet's screen starts from what the run stored.
  ShowRunTotal(ctx, run.total);

  ctx.packet = CurrentPacket();
  ctx.packet.path = search_dir + TrimRight(file_name);
  ReportPacketFound(ctx, ctx.packet.path);

  int64_t size = FileSizeOf(ctx.packet.path);
  int16_t min_size = ctx.options.batch ? ctx.options.min_size : 0;
  if (size / 1024 < min_size) {
    ReportPacketPassedOver(ctx, ctx.packet.path,
                           "smaller than /MINSIZE " + std::to_string(min_size) + " KB (" +
                               std::to_string(size) + " bytes)");
    return true;
  }

  // The field ends before the separator at column 28; a long host name is cut to it.
  PutText(ctx, file_name.substr(0, 13), 5, 15, ctx.ColourOr(0x1B, 0x0F));

  ImportJournal journal;
  const std::string journal_path = ImportJournal::PathIn(state.string(kApiSettingsDir));
  ctx.packet.Check(journal.Begin(journal_path, ctx.packet.path, state.string(kApiWorkDir)),
                   journal_path);
  if (ctx.packet.failed()) {
    ReportPacketNotStored(ctx, ctx.packet.path, ctx.packet.fault, ctx.packet.fault_file,
                          ctx.packet.fault_reason);
    return true;
  }
  ctx.packet.watch = &journal;
  const int32_t total_before = run.total, personal_before = run.personal;
  run.conferences.clear();
  ImportOnePacket(ctx, run, journal);
  ctx.packet.watch = nullptr;

  const PacketFate fate = FateOfPacket(ctx);
  if (!ctx.packet.failed()) {
    int rc = journal.Commit(fate);
    ctx.packet.Check(rc, journal.failed_name().empty() ? journal_path : journal.failed_name());
  }
  bool disposal_durable = true;
  if (!ctx.packet.failed() && fate != PacketFate::kKeep) {
    if (DisposeOfPacketFile(ctx.packet.path, fate, &ctx.packet.renamed_to) != kDosOk) {
      ctx.packet.Fail(PacketFault::kDisposalFailed, ctx.packet.path);
    } else {
      disposal_durable = SyncByName(DirectoryPart(ctx.packet.path)) == kDosOk;
    }
  }
  if (ctx.packet.failed()) {
    const bool undone = journal.RollBack();
    // The run's figures and the screen's total no longer count the packet.
    run.total = total_before;
    run.personal = personal_before;
    ShowRunTotal(ctx, run.total);
    ForgetPacketConferences(ctx);
    ReportPacketNotStored(ctx, ctx.packet.path, ctx.packet.fault, ctx.packet.fault_file,
                          ctx.packet.fault_reason);
    return undone;
  }
  if (!PacketPassedOver(ctx)) ReportPacketStored(ctx, run, total_before, personal_before);
  // A disposal not known to be on the disk keeps the journal: the next run makes sure of it.
  if (!disposal_durable) return false;
  journal.Drop();
  return true;
}

}  // namespace

void RunImportMode(Context& ctx) {
  SharedState& state = ctx.state;
  bool have_table = ctx.conferences.Obtain(ctx.memory);
  const std::string work_dir = state.string(kApiWorkDir);

  if (state.integer(kApiImportLock) != 0) {
    ctx.final_message = ctx.Msg(40);
  } else if (!have_table) {
    ctx.final_message = ctx.Msg(37);
  } else if (!RecoverInterruptedImport(ctx)) {
    // A stopped import that could not be undone is left for the next run; it said why.
  } else if (!CompleteStoppedPack(ctx, state.string(kApiBaseDir))) {
    // Nothing is appended to a base that a stopped pack left half put in place; it said why.
  } else if (FileExists(work_dir + "*.*", kAttrAnyFile)) {
    // What is left in the work directory now was not put there by an import.
    ctx.final_message = ctx.Msg(38, work_dir);
  } else {
    ctx.conferences.Clear();
    state.integer(kApiTableMemory) = 1;  // the table is held (its memory lives in ctx)
    ImportRun run;
    // The matches are listed once; a packet renamed on the way is not found again.
    const auto found = PacketsToImport(ctx.options);
    if (found.empty()) ReportNothingFound(ctx, ctx.options.import_spec);
    for (const auto& [search_dir, name] : found) {
      if (!TakePacket(ctx, run, search_dir, name)) break;
    }
  }

  ctx.conferences.Release();
  state.integer(kApiTableMemory) = 0;
  if (ctx.base_list_file.is_open()) ctx.base_list_file.Close();
  state.integer(kApiBaseListFile) = 0;
}

}  // namespace brax
