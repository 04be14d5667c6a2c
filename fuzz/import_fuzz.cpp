// The packet import over a fuzzed message file and fuzzed index files (or none, so the index
// builder runs), after reading a fuzzed control file, into a base that already holds messages;
// then the wrap-up. The whole blocks the base held before must still be there, unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_home.h"
#include "import/import.h"
#include "import/wrap_up.h"
#include "packet/control_file.h"

namespace {

// An index file name from the first line of a part: letters, digits and '.' only.
std::string IndexName(std::string& part, const char* fallback) {
  size_t eol = part.find('\n');
  if (eol == std::string::npos || eol == 0 || eol > 12) return fallback;
  std::string name;
  for (char c : part.substr(0, eol)) {
    if (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') name += c;
  }
  part.erase(0, eol + 1);
  return name.empty() ? fallback : name + ".NDX";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("import_fuzz",
                                         {"work", "base", "settings", "attach", "inbox"});
  // CONTROL.DAT, MESSAGES.DAT, 000.NDX, 001.NDX, a named index file, the base's MESSAGES.DAT,
  // the base's DATABASE.DAT.
  std::vector<std::string> parts = brax::fuzz::SplitInput(data, size, 7);
  const std::string work = home.Dir("work");
  const std::string base = home.Dir("base");
  const std::string settings = home.Dir("settings");
  brax::fuzz::WriteFile(work + "CONTROL.DAT", parts[0]);
  brax::fuzz::WriteFile(work + "MESSAGES.DAT", parts[1]);
  if (!parts[2].empty()) brax::fuzz::WriteFile(work + "000.NDX", parts[2]);
  if (!parts[3].empty()) brax::fuzz::WriteFile(work + "001.NDX", parts[3]);
  if (!parts[4].empty()) {
    std::string name = IndexName(parts[4], "PERSONAL.NDX");
    brax::fuzz::WriteFile(work + name, parts[4]);
  }
  const std::string before = parts[5];
  if (!before.empty()) brax::fuzz::WriteFile(base + "MESSAGES.DAT", before);
  if (!parts[6].empty()) brax::fuzz::WriteFile(settings + "DATABASE.DAT", parts[6]);
  brax::fuzz::WriteFile(home.Dir("inbox") + "P.QWK", "packet");

  {
    brax::fuzz::FuzzContext f;
    brax::Context& ctx = f.ctx;
    ctx.state.string(brax::kApiWorkDir) = work;
    ctx.state.string(brax::kApiBaseDir) = base;
    ctx.state.string(brax::kApiSettingsDir) = settings;
    ctx.state.string(brax::kApiAttachDir) = home.Dir("attach");
    ctx.state.integer(brax::kApiUserNameCount) = 1;
    ctx.packet.path = home.Dir("inbox") + "P.QWK";
    ctx.packet.rename_allowed = true;
    if (!ctx.conferences.Obtain(ctx.memory)) abort();
    ctx.conferences.Clear();
    brax::LoadBaseConferenceList(ctx);
    brax::ReadPacketControlFile(ctx);
    brax::ImportPacketMessages(ctx);
    brax::WrapUpPacket(ctx);
    ctx.base_list_file.Close();
    ctx.packet_control_file.Close();
  }

  const std::string after = brax::fuzz::ReadFile(base + "MESSAGES.DAT");
  // A torn block at the end holds no message and may be written over.
  const size_t whole = before.size() / 128 * 128;
  if (after.compare(0, whole, before, 0, whole) != 0) abort();
  if (!home.OnlySubdirsAtTop()) abort();
  home.Clean();
  return 0;
}
