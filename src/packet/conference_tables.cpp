/*
 * Obtain takes the 64 KB block and sizes entry, name and sorted to one slot per conference; Clear
 * zeroes them and the counters while keeping the block; Release frees the block and empties the
 * arrays.
 */
#include "packet/conference_tables.h"

namespace brax {

bool ConferenceTables::Obtain(MemoryPool& memory) {
  table_memory = memory.Allocate(65536);
  if (!table_memory) return false;
  entry.assign(kConferenceSlots, 0);
  name.assign(kConferenceSlots, std::string());
  sorted.assign(kConferenceSlots, 0);
  return true;
}

void ConferenceTables::Clear() {
  entry.assign(kConferenceSlots, 0);
  name.assign(kConferenceSlots, std::string());
  sorted.assign(kConferenceSlots, 0);
  sorted_last_index = 0;
  highest = 0;
  base_checksum = 0;
  packet_checksum = 0;
  end_of_list = 0;
  base_list_loaded = false;
}

void ConferenceTables::Release() {
  table_memory.Release();
  // With the arrays empty, the control file readers' size check fails, so they store no
  // conferences until Obtain runs again.
  entry.clear();
  name.clear();
  sorted.clear();
  sorted_last_index = 0;
  base_list_loaded = false;
}

}  // namespace brax
