// Feeds arbitrary bytes to the readers of what a packet brings: its control file (as the packet's
// and as the base's), its new-files list, its services and magazines, and its read bitmap.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "control/context.h"
#include "import/conference_label.h"
#include "packet/control_file.h"
#include "packet/new_files.h"
#include "platform/console.h"
#include "services/service_list.h"

namespace {

namespace fs = std::filesystem;

std::string MakeHome() {
  char pattern[] = "/tmp/intake_fuzz.XXXXXX";
  std::string root = mkdtemp(pattern);
  for (const char* sub : {"/work", "/base", "/settings"}) fs::create_directories(root + sub);
  return root + "/";
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Empties the three directories for the next input.
void Clean(const std::string& root) {
  for (const char* sub : {"work", "base", "settings"}) {
    for (const auto& entry : fs::directory_iterator(root + sub)) fs::remove_all(entry.path());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = MakeHome();
  static std::unique_ptr<brax::Console> console = brax::OpenScriptedConsole("", "");
  if (size < 1) return 0;
  brax::MemoryPool memory(uint64_t{1} << 24);
  brax::Context ctx(*console, memory);
  ctx.state.string(brax::kApiWorkDir) = root + "work/";
  ctx.state.string(brax::kApiBaseDir) = root + "base/";
  ctx.state.string(brax::kApiSettingsDir) = root + "settings/";
  ctx.state.integer(brax::kApiHighestConference) = 16377;
  ctx.conferences.Obtain(ctx.memory);
  ctx.conferences.Clear();
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 4) {
    case 0:
      Write(root + "base/CONTROL.DAT", body, length);
      Write(root + "work/CONTROL.DAT", body, length);
      Write(root + "settings/CONTROL.ALT", body, length);
      brax::LoadBaseConferenceList(ctx);
      brax::ReadPacketControlFile(ctx);
      for (int i = 0; i <= ctx.conferences.sorted_last_index && i < 16378; ++i) {
        brax::ConferenceLabel(ctx, ctx.conferences.sorted[i]);
      }
      break;
    case 1:
      Write(root + "work/NEWFILES.DAT", body, length);
      brax::MergeNewFilesList(ctx);
      break;
    case 2:
      Write(root + "work/SERVICES.DAT", body, length);
      Write(root + "work/MAGAZINE.DAT", body, length);
      brax::UpdateServiceList(ctx);
      break;
    default:
      ctx.conferences.highest = length > 0 ? body[0] * 64 : 0;
      ctx.conferences.sorted_last_index = length > 1 ? body[1] * 64 - 1 : 0;
      ctx.packet.path = root + "work/X.QWK";
      Write(ctx.packet.path, body, length);
      brax::LoadReadBitmap(ctx);
      for (int32_t m = -1; m < 300; ++m) brax::BitmapReadMark(ctx, m);
      break;
  }
  Clean(root);
  return 0;
}
