// The import of one unpacked packet's messages into the message base, and its list screen.
#pragma once

#include <cstdint>
#include <set>

#include "control/context.h"

namespace brax {

// What the import keeps from one packet to the next within a run.
struct ImportRun {
  int32_t total = 0;          // messages stored since the run began
  int32_t personal = 0;       // of them, those added to the personal index
  std::set<int> conferences;  // conferences that got messages, since intake last cleared it
};

void DrawListScreen(Context& ctx);
// The messages stored in the run so far, on the list screen (blank before the first).
void ShowRunTotal(Context& ctx, int32_t total);
// Imports with a run record of its own (the total starts at 0).
void ImportPacketMessages(Context& ctx);
void ImportPacketMessages(Context& ctx, ImportRun& run);

}  // namespace brax
