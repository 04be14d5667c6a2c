// The folder purge over a fuzzed folder list and two fuzzed folder files, with and without an
// age limit. Nothing may appear outside the folder directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "folders/folder_purge.h"
#include "fuzz_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("purge_fuzz", {"folders"});
  if (size < 1) return 0;
  // First byte: the age limit; then FOLDERS.DAT, A.FOL, B.FOL.
  std::vector<std::string> parts = brax::fuzz::SplitInput(data + 1, size - 1, 3);
  const std::string dir = home.Dir("folders");
  // A count far past the records only draws empty rows (an end-to-end test has one); kept to
  // one past the last record, so the time goes to the folder files.
  std::string& list = parts[0];
  if (list.size() >= 2) {
    const int records = static_cast<int>(list.size() / 50) - 1;
    const int count =
        static_cast<int16_t>(static_cast<uint8_t>(list[0]) | (static_cast<uint8_t>(list[1]) << 8));
    if (count > records + 1) {
      list[0] = static_cast<char>((records + 1) & 0xFF);
      list[1] = static_cast<char>(((records + 1) >> 8) & 0xFF);
    }
  }
  brax::fuzz::WriteFile(dir + "FOLDERS.DAT", list);
  brax::fuzz::WriteFile(dir + "A.FOL", parts[1]);
  if (!parts[2].empty()) brax::fuzz::WriteFile(dir + "b.fol", parts[2]);

  {
    brax::fuzz::FuzzContext f;
    f.ctx.state.string(brax::kApiFolderDir) = dir;
    f.ctx.options.folders = true;
    f.ctx.options.age_limit = static_cast<int16_t>(data[0] & 0x7F);
    brax::RunFolderPurge(f.ctx);
  }

  if (!home.OnlySubdirsAtTop()) abort();
  home.Clean();
  return 0;
}
