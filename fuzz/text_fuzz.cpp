// Message text expansion: a fuzzed message text file, a fuzzed text of placeholders and a fuzzed
// optional text, against a shared state whose strings hold placeholders themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control/message_text.h"
#include "control/shared_state.h"
#include "fuzz_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const brax::fuzz::FuzzHome home("text_fuzz", {"program"});
  std::vector<std::string> parts = brax::fuzz::SplitInput(data, size, 3);
  const std::string path = home.Dir("program") + "BRAXTXT";
  brax::fuzz::WriteFile(path, parts[0]);

  brax::SharedState state;
  state.strings[5] = "@API$(5)";
  state.strings[6] = "@API$(7)@API$(6)";
  state.strings[7] = std::string(300, '@');
  state.strings[200] = "@SWITCH(61";
  state.integers[370] = -32768;
  state.longs[10] = INT32_MIN;
  state.switches[61] = -1;
  brax::MemoryPool memory(uint64_t{1} << 20);
  brax::MessageTexts texts;
  if (brax::LoadMessageTexts(path, memory, texts, state)) {
    for (int n = -1; n <= texts.count + 1 && n < 40; ++n) {
      brax::MessageText(texts, state, n, parts[2]);
    }
    brax::MessageText(texts, state, texts.count, parts[1]);
  }
  brax::ExpandPlaceholders(parts[1], state);
  home.Clean();
  return 0;
}
