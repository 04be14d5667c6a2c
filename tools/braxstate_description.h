// The text description of a shared state file API.$$$: reading one, building the file's bytes
// from it, and describing an existing file so that writing the description gives it back.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include "control/shared_state.h"

namespace braxstate {

// braxmoor ignores a file below this version.
constexpr int kLowestVersion = brax::kLowestSharedStateVersion;

// The arrays in the order of the file: API integers, API longs, switch values, API strings.
enum Array { kIntegers, kLongs, kSwitches, kStrings, kArrayCount };

// The file's contents by slot. A count not given is the highest index given (switches: the
// highest number), 0 when the array has no slot.
struct StateImage {
  std::optional<int> version;
  std::optional<int> counts[kArrayCount];
  std::map<int, int16_t> integers;
  std::map<int, int32_t> longs;
  std::map<int, int16_t> switches;
  std::map<int, std::string> strings;
  std::map<int, uint16_t> free_bytes;       // bytes 0-1 of a string table entry, not read
  std::map<int, int16_t> negative_lengths;  // a string entry whose length is below 0
};

// Reads a description; on a fault writes the line and its fault to `errors` and returns false.
bool ParseDescription(std::istream& in, StateImage& image, std::ostream& errors);

// The file's bytes, or an empty text and the fault in `error` (a slot past a given count).
std::string BuildImage(const StateImage& image, std::string& error);

// Reads the bytes of a file. An empty result with a fault in `error` when the bytes are not a
// shared state file: too short for its header, or a size other than its counts and lengths give.
std::optional<StateImage> ReadImage(const std::string& bytes, std::string& error);

// The description of an image: counts always, a slot when it is not zero or when braxmoor reads
// it, each slot braxmoor knows preceded by a comment naming it.
void DescribeImage(const StateImage& image, std::ostream& out);

// A string value as it stands in a description: as it is, or quoted with escapes when it holds
// bytes outside printable ASCII, begins with a quote or begins or ends with a blank.
std::string StringValue(const std::string& text);

// A whole file's bytes; false when it cannot be read.
bool ReadWhole(const std::string& name, std::string& bytes);
// Writes a whole file; false, with a message on standard error, when it cannot be written.
bool WriteWhole(const std::string& name, const std::string& bytes);

}  // namespace braxstate
