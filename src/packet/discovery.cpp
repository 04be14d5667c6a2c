#include "packet/discovery.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "control/run_report.h"
#include "control/text.h"
#include "import/import.h"
#include "import/wrap_up.h"
#include "packet/archive.h"
#include "packet/control_file.h"
#include "packet/file_helpers.h"
#include "packet/new_files.h"
#include "platform/dos_path.h"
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
std::string PacketFate(const Context& ctx) {
  if (FileExists(ctx.packet.path, kAttrAnyFile)) return "kept";
  if (!ctx.packet.renamed_to.empty()) return "renamed to " + PrintableName(ctx.packet.renamed_to);
  return ctx.options.kill_packets ? "deleted" : "kept";
}

int64_t SpaceNeeded(const std::string& work_dir) {
  int64_t needed = FileSizeOf(work_dir + "MESSAGES.DAT");
  for (const DirEntry& entry : FindFiles(work_dir + "*.NDX", kAttrAnyFile)) needed += entry.size;
  return needed;
}

// The intake steps for one packet file found by the search.
void TakePacket(Context& ctx, ImportRun& run, const std::string& search_dir,
                const std::string& file_name) {
  SharedState& state = ctx.state;
  const std::string work_dir = state.string(kApiWorkDir);
  const std::string base_dir = state.string(kApiBaseDir);

  DrawListScreen(ctx);
  PutText(ctx, ctx.Msg(7), 5, 7, ctx.ColourOr(0x1E, 0x07));
  PutText(ctx, ctx.Msg(8), 5, 55, ctx.ColourOr(0x1E, 0x07));

  ctx.packet.messages_taken = 0;
  ctx.packet.rename_allowed = false;
  ctx.packet.renamed_to.clear();
  ctx.packet.path = search_dir + TrimRight(file_name);
  ReportPacketFound(ctx, ctx.packet.path);

  int64_t size = FileSizeOf(ctx.packet.path);
  int16_t min_size = ctx.options.batch ? ctx.options.min_size : 0;
  if (size / 1024 < min_size) {
    ReportPacketPassedOver(ctx, ctx.packet.path,
                           "smaller than /MINSIZE " + std::to_string(min_size) + " KB (" +
                               std::to_string(size) + " bytes)");
    return;
  }

  // The field ends before the separator at column 28; a long host name is cut to it.
  PutText(ctx, file_name.substr(0, 13), 5, 15, ctx.ColourOr(0x1B, 0x0F));

  if (!FileExists(work_dir + "CONTROL.DAT")) {
    EmptyWorkDirectory(ctx);
    UnpackPacket(ctx, ctx.packet.path, work_dir);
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

  EnsureBaseDirectory(ctx, base_dir);
  if (!ctx.conferences.base_list_loaded) {
    if (!FileExists(base_dir + "CONTROL.DAT")) {
      MoveFile(ctx.memory, work_dir + "CONTROL.DAT", base_dir + "CONTROL.DAT");
      DeleteIfPresent(work_dir + "CONTROL.DAT");
    }
    LoadBaseConferenceList(ctx);
    ctx.conferences.base_list_loaded = true;
  }

  const int64_t needed = SpaceNeeded(work_dir), free_space = FreeDiskSpace(base_dir);
  if (needed >= free_space) {
    ReportPacketPassedOver(ctx, ctx.packet.path,
                           "not enough space for the base: " + std::to_string(needed) +
                               " bytes needed, " + std::to_string(free_space) + " free");
    EmptyWorkDirectory(ctx);
    return;
  }

  // The checksum belongs to the control file of this packet; one without leaves it 0.
  ctx.conferences.packet_checksum = 0;
  if (FileExists(work_dir + "CONTROL.DAT")) ReadPacketControlFile(ctx);
  MergeNewFilesList(ctx);
  UpdateServiceList(ctx);
  if (state.integer(kApiPacketTotal) >= 1) LoadReadBitmap(ctx);
  const int32_t total_before = run.total, personal_before = run.personal;
  run.conferences.clear();
  ImportPacketMessages(ctx, run);
  WrapUpPacket(ctx);
  PacketFigures figures;
  figures.stored = run.total - total_before;
  figures.personal = run.personal - personal_before;
  figures.conferences = static_cast<int32_t>(run.conferences.size());
  figures.board = PrintableText(state.string(kApiBoardName));
  const std::string id = PrintableText(state.string(kApiBoardId));
  if (!id.empty()) figures.board += " (" + id + ")";
  figures.fate = PacketFate(ctx);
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

}  // namespace

void RunImportMode(Context& ctx) {
  SharedState& state = ctx.state;
  bool have_table = ctx.conferences.Obtain(ctx.memory);
  const std::string work_dir = state.string(kApiWorkDir);

  if (state.integer(kApiImportLock) != 0) {
    ctx.final_message = ctx.Msg(40);
  } else if (!have_table) {
    ctx.final_message = ctx.Msg(37);
  } else if (FileExists(work_dir + "*.*", kAttrAnyFile)) {
    ctx.final_message = ctx.Msg(38, work_dir);
  } else {
    ctx.conferences.Clear();
    state.integer(kApiTableMemory) = 1;  // the table is held (its memory lives in ctx)
    ImportRun run;
    // The matches are listed once; a packet renamed on the way is not found again.
    const auto found = PacketsToImport(ctx.options);
    if (found.empty()) ReportNothingFound(ctx, ctx.options.import_spec);
    for (const auto& [search_dir, name] : found) TakePacket(ctx, run, search_dir, name);
  }

  ctx.conferences.Release();
  state.integer(kApiTableMemory) = 0;
  if (ctx.base_list_file.is_open()) ctx.base_list_file.Close();
  state.integer(kApiBaseListFile) = 0;
}

}  // namespace brax
