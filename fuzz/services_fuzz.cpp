// The service list update over fuzzed "SERVICES.DAT" and "MAGAZINE.DAT" and a fuzzed existing
// "SERVICES.LST". The services' files move into the settings directory and nowhere else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_home.h"
#include "services/service_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("services_fuzz", {"home/work", "home/settings"});
  // An empty part leaves its file absent, so the update also runs without a services list, a
  // magazine list or an existing SERVICES.LST.
  std::vector<std::string> parts = brax::fuzz::SplitInput(data, size, 3);
  const std::string work = home.Dir("home/work");
  const std::string settings = home.Dir("home/settings");
  if (!parts[0].empty()) brax::fuzz::WriteFile(work + "SERVICES.DAT", parts[0]);
  if (!parts[1].empty()) brax::fuzz::WriteFile(work + "MAGAZINE.DAT", parts[1]);
  if (!parts[2].empty()) brax::fuzz::WriteFile(settings + "SERVICES.LST", parts[2]);
  // Three small archives, one in lower case, each holding its own name as content, give the update
  // real files to move.
  for (const char* name : {"NEWS.ZIP", "weather.zip", "A.ZIP"}) {
    brax::fuzz::WriteFile(work + name, name);
  }
  {
    // The context lives only inside this block, so it is gone before the directories are checked.
    brax::fuzz::FuzzContext f;
    f.ctx.state.string(brax::kApiWorkDir) = work;
    f.ctx.state.string(brax::kApiSettingsDir) = settings;
    brax::UpdateServiceList(f.ctx);
  }
  // Nothing but the work and settings directories may be left in the home directory after the
  // update.
  for (const auto& entry : brax::fuzz::fs::directory_iterator(home.Dir("home"))) {
    std::string name = entry.path().filename().string();
    if (name != "work" && name != "settings") abort();
  }
  // Anything the update puts into settings must be a regular file, never a directory or other
  // entry.
  for (const auto& entry : brax::fuzz::fs::directory_iterator(settings)) {
    if (!entry.is_regular_file()) abort();
  }
  if (!home.OnlySubdirsAtTop()) abort();
  home.Clean();
  return 0;
}
