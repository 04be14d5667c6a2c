// Loads arbitrary bytes as the shared state file "API.$$$", then expands placeholders of every
// kind against what was loaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "control/message_text.h"
#include "control/shared_state.h"
#include "fuzz_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("state_fuzz", {"home"});
  const std::string path = home.Dir("home") + "API.$$$";
  brax::fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  brax::SharedState state;
  if (brax::LoadSharedState(path, state)) {
    brax::ExpandPlaceholders(
        "@API(0) @API(370) @API&(10) @API$(5)@API$(200) @SWITCH(61) @SWITCH(1)", state);
    for (const std::string& text : state.strings) brax::ExpandPlaceholders(text, state);
  }
  home.Clean();
  return 0;
}
