// The pack over a fuzzed message file, conference settings, names file, index and last-read
// files. A base whose message file was a whole sequence of messages must stay one, with every
// message that is always kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_home.h"
#include "maint/pack.h"
#include "packet/qwk.h"

namespace {

// Block 1, then valid headers whose block counts tile the file exactly; `kept` counts the
// messages flagged 227, which a pack always keeps.
bool IsWholeSequence(const std::string& bytes, int* kept = nullptr) {
  if (bytes.size() < brax::kBlockSize || bytes.size() % brax::kBlockSize != 0) return false;
  size_t at = brax::kBlockSize;
  while (at < bytes.size()) {
    if (!brax::IsValidHeaderBlock(reinterpret_cast<const uint8_t*>(bytes.data()) + at)) {
      return false;
    }
    brax::MessageHeader header;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), brax::kBlockSize,
                header.bytes.begin());
    if (kept != nullptr && header.ActiveFlag() == brax::kFlagActiveOther) ++*kept;
    at += static_cast<size_t>(header.BlockCount()) * brax::kBlockSize;
  }
  return at == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("pack_fuzz", {"home/BBS/FUZZ/DATABASE", "settings"});
  // MESSAGES.DAT, DATABASE.DAT, NAMES.DAT, 000.NDX, LASTREAD.DAT
  std::vector<std::string> parts = brax::fuzz::SplitInput(data, size, 5);
  const std::string base = home.Dir("home/BBS/FUZZ/DATABASE");
  brax::fuzz::WriteFile(base + "MESSAGES.DAT", parts[0]);
  brax::fuzz::WriteFile(home.Dir("settings") + "DATABASE.DAT", parts[1]);
  if (!parts[2].empty()) brax::fuzz::WriteFile(base + "NAMES.DAT", parts[2]);
  if (!parts[3].empty()) brax::fuzz::WriteFile(base + "000.NDX", parts[3]);
  if (!parts[4].empty()) brax::fuzz::WriteFile(base + "LASTREAD.DAT", parts[4]);
  int kept_before = 0;
  const bool whole_before = IsWholeSequence(parts[0], &kept_before);

  {
    brax::fuzz::FuzzContext f;
    f.ctx.state.string(brax::kApiHomeDir) = home.Dir("home");
    f.ctx.state.string(brax::kApiSettingsDir) = home.Dir("settings");
    f.ctx.options.pack_name = "FUZZ";
    brax::PackBase(f.ctx);
  }

  const std::string after = brax::fuzz::ReadFile(base + "MESSAGES.DAT");
  int kept_after = 0;
  if (whole_before && !after.empty() && !IsWholeSequence(after, &kept_after)) abort();
  if (whole_before && kept_after != kept_before) abort();
  // A pack never makes the file longer, except that a torn last block it keeps is filled with
  // blanks to a whole block.
  const size_t whole_blocks_length =
      (parts[0].size() + brax::kBlockSize - 1) / brax::kBlockSize * brax::kBlockSize;
  if (after.size() > whole_blocks_length) abort();
  if (!home.OnlySubdirsAtTop()) abort();
  home.Clean();
  return 0;
}
