// Feeds arbitrary bytes, as a ZIP or an LHA packet, to the program's own unpacker: whatever it
// does, only plain files may appear, and only in the work directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_home.h"
#include "packet/builtin_unpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("unpack_fuzz", {"in", "work"});
  if (size < 1) return 0;
  home.Clean();
  const std::string packet = home.Dir("in") + "X.QWK";
  brax::fuzz::WriteFile(packet,
                        std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  brax::UnpackWithoutArchiver(data[0] % 2 == 0 ? 1 : 4, packet, home.Dir("work"));
  namespace fs = std::filesystem;
  if (!home.OnlySubdirsAtTop()) std::abort();
  for (const auto& entry : fs::directory_iterator(home.Dir("work"))) {
    if (!entry.is_regular_file() || entry.is_symlink()) std::abort();
  }
  for (const auto& entry : fs::directory_iterator(home.Dir("in"))) {
    if (entry.path().filename() != "X.QWK") std::abort();
  }
  return 0;
}
