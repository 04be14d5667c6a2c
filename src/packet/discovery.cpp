#include "packet/discovery.h"

#include <string>
#include <vector>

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
void EnsureBaseDirectory(const std::string& base_dir) {
  if (base_dir.empty()) return;
  std::string dir = base_dir.substr(0, base_dir.size() - 1);
  if (dir.empty() || DirectoryExists(dir) || FileExists(dir, kAttrAnyFile | kAttrDirectory)) {
    return;
  }
  MakeDirectory(dir);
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
  ctx.packet.path = search_dir + TrimRight(file_name);

  int64_t size = FileSizeOf(ctx.packet.path);
  int16_t min_size = ctx.options.batch ? ctx.options.min_size : 0;
  if (size / 1024 < min_size) return;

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
    EmptyWorkDirectory(ctx);
    return;
  }

  EnsureBaseDirectory(base_dir);
  if (!ctx.conferences.base_list_loaded) {
    if (!FileExists(base_dir + "CONTROL.DAT")) {
      MoveFile(ctx.memory, work_dir + "CONTROL.DAT", base_dir + "CONTROL.DAT");
      DeleteIfPresent(work_dir + "CONTROL.DAT");
    }
    LoadBaseConferenceList(ctx);
    ctx.conferences.base_list_loaded = true;
  }

  if (SpaceNeeded(work_dir) >= FreeDiskSpace(base_dir)) {
    EmptyWorkDirectory(ctx);
    return;
  }

  // The checksum belongs to the control file of this packet; one without leaves it 0.
  ctx.conferences.packet_checksum = 0;
  if (FileExists(work_dir + "CONTROL.DAT")) ReadPacketControlFile(ctx);
  MergeNewFilesList(ctx);
  UpdateServiceList(ctx);
  if (state.integer(kApiPacketTotal) >= 1) LoadReadBitmap(ctx);
  ImportPacketMessages(ctx, run);
  WrapUpPacket(ctx);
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
    const std::string& spec = ctx.options.import_spec;
    std::string search_dir = DirectoryPart(spec);
    ImportRun run;
    // The matches are listed once; a packet renamed on the way is not found again.
    std::vector<DirEntry> found = FindFiles(spec, 0);
    for (const DirEntry& entry : found) TakePacket(ctx, run, search_dir, entry.name);
  }

  ctx.conferences.Release();
  state.integer(kApiTableMemory) = 0;
  if (ctx.base_list_file.is_open()) ctx.base_list_file.Close();
  state.integer(kApiBaseListFile) = 0;
}

}  // namespace brax
