// The numbered sentences of the message text file BRAXTXT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/shared_state.h"
#include "platform/memory_pool.h"

namespace brax {

struct MessageTexts {
  MemoryBlock image;  // 80 bytes a record
  int count = 0;
};

// Loads the whole file; false when it cannot be opened (or its memory cannot be had).
// Sets API integer 1 to the record count.
bool LoadMessageTexts(std::string_view dos_name, MemoryPool& memory, MessageTexts& texts,
                      SharedState& state);

// Message `n` with "@OPTEXT@" replaced by `optional_text`, trailing '~' turned into blanks and the
// shared-state placeholders expanded. Empty for a number out of range.
std::string MessageText(const MessageTexts& texts, const SharedState& state, int n,
                        std::string_view optional_text = {});

// Expands "@API(", "@API&(", "@API$(" and "@SWITCH(" placeholders (also used by the runner).
std::string ExpandPlaceholders(std::string text, const SharedState& state);

}  // namespace brax
