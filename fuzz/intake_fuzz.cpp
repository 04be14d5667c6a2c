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
#include "fuzz_home.h"
#include "import/conference_label.h"
#include "packet/control_file.h"
#include "packet/new_files.h"
#include "platform/console.h"
#include "services/service_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the fuzz home and its three directories are made once per process and reused by
  // every input; Clean at the end empties them.
  static const brax::fuzz::FuzzHome home("intake_fuzz", {"work", "base", "settings"});
  const std::string& root = home.root();
  static std::unique_ptr<brax::Console> console = brax::OpenScriptedConsole("", "");
  // The first byte only selects the reader (data[0] % 4); the remaining bytes become the file
  // contents, so an empty input has nothing to select with.
  if (size < 1) return 0;
  brax::MemoryPool memory(uint64_t{1} << 24);
  brax::Context ctx(*console, memory);
  ctx.state.string(brax::kApiWorkDir) = root + "work/";
  ctx.state.string(brax::kApiBaseDir) = root + "base/";
  ctx.state.string(brax::kApiSettingsDir) = root + "settings/";
  ctx.state.integer(brax::kApiHighestConference) = 16377;
  // Obtain and then Clear give every input empty conference tables, with no entries left over from
  // the previous input.
  ctx.conferences.Obtain(ctx.memory);
  ctx.conferences.Clear();
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  const std::string_view bytes(reinterpret_cast<const char*>(body), length);
  switch (data[0] % 4) {
    case 0:
      // The same bytes serve as the base's control file, the packet's control file and the
      // alternate copy, so both readers parse one input.
      brax::fuzz::WriteFile(root + "base/CONTROL.DAT", bytes);
      brax::fuzz::WriteFile(root + "work/CONTROL.DAT", bytes);
      brax::fuzz::WriteFile(root + "settings/CONTROL.ALT", bytes);
      brax::LoadBaseConferenceList(ctx);
      brax::ReadPacketControlFile(ctx);
      // The bound i < 16378 keeps the walk within one entry per conference 0 through 16377,
      // however large a sorted_last_index the readers leave.
      for (int i = 0; i <= ctx.conferences.sorted_last_index && i < 16378; ++i) {
        brax::ConferenceLabel(ctx, ctx.conferences.sorted[i]);
      }
      break;
    case 1:
      brax::fuzz::WriteFile(root + "work/NEWFILES.DAT", bytes);
      brax::MergeNewFilesList(ctx);
      break;
    case 2:
      brax::fuzz::WriteFile(root + "work/SERVICES.DAT", bytes);
      brax::fuzz::WriteFile(root + "work/MAGAZINE.DAT", bytes);
      brax::UpdateServiceList(ctx);
      break;
    default:
      // Table sizes come from the first two body bytes: body[0] = 3 gives highest 192, and body[1]
      // = 2 gives sorted_last_index 127, while body[1] = 0 gives -1.
      ctx.conferences.highest = length > 0 ? body[0] * 64 : 0;
      ctx.conferences.sorted_last_index = length > 1 ? body[1] * 64 - 1 : 0;
      ctx.packet.path = root + "work/X.QWK";
      brax::fuzz::WriteFile(ctx.packet.path, bytes);
      brax::LoadReadBitmap(ctx);
      // Marks from -1 through 299 include a negative number and numbers past a small highest
      // conference.
      for (int32_t m = -1; m < 300; ++m) brax::BitmapReadMark(ctx, m);
      break;
  }
  home.Clean();
  return 0;
}
