// The wrap-up's reading of a fuzzed "ATTACHED.LST" over a work directory holding a few files.
// Attachments land in the attachment directory or nowhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_home.h"
#include "import/wrap_up.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("attached_fuzz",
                                         {"home/work", "home/base", "home/attach"});
  const std::string work = home.Dir("home/work");
  brax::fuzz::WriteFile(work + "ATTACHED.LST",
                        std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* name : {"A.TXT", "b.txt", "C", "D E.TXT"}) {
    brax::fuzz::WriteFile(work + name, name);
  }
  {
    brax::fuzz::FuzzContext f;
    f.ctx.state.string(brax::kApiWorkDir) = work;
    f.ctx.state.string(brax::kApiBaseDir) = home.Dir("home/base");
    f.ctx.state.string(brax::kApiAttachDir) = home.Dir("home/attach");
    brax::WrapUpPacket(f.ctx);
  }
  // Only plain files in the attachment directory, nothing left in the work directory, and
  // nothing new beside the three directories.
  for (const auto& entry : brax::fuzz::fs::directory_iterator(home.Dir("home/attach"))) {
    if (!entry.is_regular_file()) abort();
  }
  if (!brax::fuzz::fs::is_empty(work)) abort();
  for (const auto& entry : brax::fuzz::fs::directory_iterator(home.Dir("home"))) {
    std::string name = entry.path().filename().string();
    if (name != "work" && name != "base" && name != "attach") abort();
  }
  if (!home.OnlySubdirsAtTop()) abort();
  home.Clean();
  return 0;
}
