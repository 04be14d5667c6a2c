#include "import/wrap_up.h"

#include <algorithm>
#include <string>
#include <vector>

#include "control/text.h"
#include "import/conference_label.h"
#include "packet/file_helpers.h"
#include "packet/line_reader.h"
#include "packet/packet_names.h"
#include "platform/dos_path.h"
#include "screen/toolkit.h"

namespace brax {

namespace {

constexpr size_t kTextBlockLimit = 4096;
constexpr int kNameWidth = 25;

// The items of one "ATTACHED.LST" line: leading blanks skipped, a quoted item runs to the next
// quote, any other item ends at a comma.
std::vector<std::string> SplitItems(const std::string& line) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i <= line.size() && items.size() < 4) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::string item;
    if (i < line.size() && line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) close = line.size();
      item = line.substr(i + 1, close - i - 1);
      i = close + 1;
      size_t comma = line.find(',', std::min(i, line.size()));
      i = comma == std::string::npos ? line.size() + 1 : comma + 1;
    } else {
      size_t comma = line.find(',', i);
      size_t end = comma == std::string::npos ? line.size() : comma;
      item = line.substr(std::min(i, line.size()), end - std::min(i, end));
      i = comma == std::string::npos ? line.size() + 1 : comma + 1;
    }
    items.push_back(TrimRight(item));
  }
  items.resize(4);
  return items;
}

void MoveAttachments(Context& ctx, const std::string& work_dir) {
  std::string list_path = work_dir + "ATTACHED.LST";
  if (!FileExists(list_path)) return;
  DosFile list;
  if (int rc = list.Open(list_path, FileAccess::kRead); rc != kDosOk) {
    ctx.packet.CheckRead(rc, list_path);
    return;
  }
  const std::string attach_dir = ctx.state.string(kApiAttachDir);
  LineReader reader;
  reader.Start(list);
  while (!reader.at_end()) {
    std::vector<std::string> items = SplitItems(reader.TakeLine());
    std::string in_packet = items[2];
    std::string store_as = items[3];
    if (in_packet.empty()) {
      in_packet = store_as;
    } else if (store_as.empty()) {
      store_as = in_packet;
    }
    if (!IsPlainFileName(in_packet) || !IsPlainFileName(store_as)) continue;
    // The import's staged files take *.$$$ names beside their targets; a device is no file.
    if (IsWorkFileName(store_as) || IsDeviceName(store_as)) continue;
    std::string source = work_dir + in_packet;
    std::string target = attach_dir + store_as;
    if (FileExists(source) && !ctx.packet.TargetTaken(target)) {
      if (!TakeOverFile(ctx.memory, ctx.packet, source, target)) break;
      if (FileExists(source)) DeleteFile(source);
    }
  }
  reader.Stop();
  list.Close();
}

void WriteNamesFile(Context& ctx, const std::string& base_dir) {
  int count = std::clamp<int>(ctx.state.integer(kApiUserNameCount), 0, kMaxUserNames);
  std::string text = std::to_string(count) + " \r\n";
  for (int i = 0; i < count; ++i) {
    text += FitText(ToUpperAscii(ctx.state.string(kApiUserName + i)), kNameWidth) + "\r\n";
  }
  const std::string target = base_dir + "NAMES.DAT";
  std::string path;
  if (!ctx.packet.StageChange(target, &path)) return;
  DosFile names;
  int rc = names.Create(path);
  if (rc == kDosOk) rc = names.Write(text.data(), static_cast<uint32_t>(text.size()));
  ctx.packet.Check(rc, path);
  names.Close();
}

void WriteText(Context& ctx, DosFile& file, const std::string& text) {
  if (!text.empty()) {
    ctx.packet.Check(file.Write(text.data(), static_cast<uint32_t>(text.size())), file.host_path());
  }
}

// Writes the base control file anew beside it (staged by the journal, else "CONTROL.$$$"): the
// packet's head and tail around the merged conference list, put in place in one step.
void RewriteBaseControlFile(Context& ctx, const std::string& base_dir) {
  MessageBox(ctx, ctx.Msg(10));
  DosFile& packet = ctx.packet_control_file;
  std::string temp_path = base_dir + "CONTROL.$$$";
  if (ctx.packet.watch != nullptr &&
      !ctx.packet.StageChange(base_dir + "CONTROL.DAT", &temp_path)) {
    return;
  }
  DosFile temp;
  if (temp.Create(temp_path) != kDosOk) {
    ctx.packet.Fail(PacketFault::kWriteFailed, temp_path);
    return;
  }

  packet.Seek(0);
  LineReader reader;
  reader.Start(packet);
  std::string text;
  for (int line = 1; line <= 9; ++line) text += reader.TakeLine() + "\r\n";
  reader.Stop();
  WriteText(ctx, temp, text);

  const ConferenceTables& tables = ctx.conferences;
  text = "0 \r\n" + std::to_string(tables.sorted_last_index) + " \r\n";
  for (int i = 0; i <= tables.sorted_last_index && i < static_cast<int>(tables.sorted.size());
       ++i) {
    int conference = tables.sorted[i];
    std::string label = ConferenceLabel(ctx, conference);
    text +=
        std::to_string(conference) + "\r\n" + (label.size() > 6 ? label.substr(6) : "") + "\r\n";
    if (text.size() > kTextBlockLimit) {
      WriteText(ctx, temp, text);
      text.clear();
    }
  }
  WriteText(ctx, temp, text);

  // The rest of the packet's control file, byte for byte.
  if (tables.end_of_list >= 1 && packet.Seek(tables.end_of_list - 1) == kDosOk) {
    std::vector<uint8_t> chunk(kTextBlockLimit);
    while (true) {
      uint32_t got = 0;
      if (packet.Read(chunk.data(), static_cast<uint32_t>(chunk.size()), &got) != kDosOk ||
          got == 0) {
        break;
      }
      ctx.packet.Check(temp.Write(chunk.data(), got), temp_path);
    }
  }
  temp.Close();

  ctx.base_list_file.Close();
  ctx.state.integer(kApiBaseListFile) = 0;
  if (ctx.packet.failed()) return;
  // Without a journal the new file goes in place now; with one, in the packet's commit. The
  // base's checksum stays the one read at the run's start: a later packet of the run with the
  // same names rewrites the file again, with its own date and time.
  if (ctx.packet.watch == nullptr) {
    ctx.packet.Check(ReplaceFile(temp_path, base_dir + "CONTROL.DAT"), base_dir + "CONTROL.DAT");
  }
}

}  // namespace

void WrapUpPacket(Context& ctx) {
  const std::string work_dir = ctx.state.string(kApiWorkDir);
  const std::string base_dir = ctx.state.string(kApiBaseDir);

  if (ctx.read_bitmap) ctx.read_bitmap.Release();
  ctx.state.integer(kApiBitmapMemory) = 0;

  // A packet that failed on the way is rolled back: nothing more of it goes to the base.
  if (!ctx.packet.failed()) {
    MoveAttachments(ctx, work_dir);
    WriteNamesFile(ctx, base_dir);
  }

  // Only a control file read for this very packet may be copied into the base's.
  const ConferenceTables& tables = ctx.conferences;
  if (!ctx.packet.failed() && tables.packet_checksum != tables.base_checksum &&
      tables.packet_checksum != 0 && ctx.packet_control_file.is_open()) {
    // The rewrite's box goes once the rewrite is done, so the screen never shows it as going on.
    const SavedRect under_box = SaveRect(ctx, 10, 10, 15, 72);
    RewriteBaseControlFile(ctx, base_dir);
    RestoreRect(ctx, under_box);
  }

  if (ctx.packet_control_file.is_open()) ctx.packet_control_file.Close();
  ctx.state.integer(kApiPacketControlFile) = 0;

  EmptyWorkDirectory(ctx);
}

void EmptyWorkDirectory(Context& ctx) {
  // With a journal only what the packet's unpack made goes.
  const std::string failed = ctx.packet.watch != nullptr
                                 ? ctx.packet.watch->RemoveUnpacked()
                                 : EmptyDirectory(ctx.state.string(kApiWorkDir));
  if (!failed.empty()) ctx.packet.Fail(PacketFault::kDeleteFailed, failed);
}

}  // namespace brax
