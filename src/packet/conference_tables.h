// Which conferences a board has, in ascending order, and where their names come from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory_pool.h"

namespace brax {

constexpr int kHighestConferenceIndex = 16377;
constexpr int kConferenceSlots = kHighestConferenceIndex + 1;

struct ConferenceTables {
  // The 64 KB block of "DOS memory" the table stands for; empty when it could not be had.
  MemoryBlock table_memory;
  // Per conference number: position of its number line in the base list file (> 0), in the
  // packet's control file (< 0), or 0 when unknown.
  std::vector<int32_t> entry;
  // Per conference number: its name, kept with the entry so labels never read a stale file.
  std::vector<std::string> name;
  // Known conference numbers in ascending order (base file order after loading the base list).
  std::vector<int16_t> sorted;
  int sorted_last_index = 0;
  int highest = 0;  // highest conference number read by the last control file reader
  uint32_t base_checksum = 0;
  uint32_t packet_checksum = 0;
  int64_t end_of_list = 0;  // position of the line after the packet's conference list
  bool base_list_loaded = false;

  // Obtains the table memory and sizes the arrays; false when the memory is refused.
  bool Obtain(MemoryPool& memory);
  void Clear();
  void Release();
};

}  // namespace brax
