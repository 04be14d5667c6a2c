// The QWK block format: 128-byte message headers and 5-byte index records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brax {

constexpr int kBlockSize = 128;
constexpr int kIndexRecordSize = 5;
constexpr uint8_t kFlagActive = 225;
constexpr uint8_t kFlagDeleted = 226;
constexpr uint8_t kFlagActiveOther = 227;
// The status characters header recognition accepts by default.
constexpr std::string_view kStatusCharacters = " -*+~`%^!#$";

// Field offsets and widths of a header block.
enum HeaderField : int {
  kHdrStatus = 0,
  kHdrNumber = 1,      // 7
  kHdrDate = 8,        // 8, MM-DD-YY
  kHdrTime = 16,       // 5
  kHdrTo = 21,         // 25
  kHdrFrom = 46,       // 25
  kHdrSubject = 71,    // 25
  kHdrPassword = 96,   // 12: import date in the base
  kHdrReference = 108, // 8
  kHdrBlocks = 116,    // 6
  kHdrActive = 122,
  kHdrConference = 123,  // 16-bit little-endian
  kHdrMarks = 125,       // 2
  kHdrNetTag = 127,
};

struct MessageHeader {
  std::array<uint8_t, kBlockSize> bytes{};

  std::string Field(int offset, int width) const;
  // The same bytes without a copy; valid while the header lives and is unchanged.
  std::string_view FieldView(int offset, int width) const;
  // Cut to the width or filled with blanks.
  void SetField(int offset, int width, std::string_view text);
  // The block count through the shared number reader (0 for blanks or letters).
  int32_t BlockCount() const;
  int16_t Conference() const;
  void SetConference(int16_t conference);
  uint8_t ActiveFlag() const { return bytes[kHdrActive]; }
  uint8_t StatusCharacter() const { return bytes[kHdrStatus]; }
};

// Exact for magnitudes below 2^24; MbfToLong truncates fractions toward zero. Beyond that range
// both saturate at magnitude 2^24 - 1 and never touch more than their four bytes.
int32_t MbfToLong(const uint8_t mbf[4]);
std::array<uint8_t, 4> LongToMbf(int32_t value);

// Block count 1 or more and active flag 225, 226 or 227.
bool IsValidHeader(const MessageHeader& header);
// What header recognition takes as the next header: active flag 225-227 and a status character
// from `status_characters`; the block count plays no part.
bool IsRecognisedHeader(const MessageHeader& header,
                        std::string_view status_characters = kStatusCharacters);
// Same tests on a raw 128-byte block.
bool IsValidHeaderBlock(const uint8_t* block);
bool IsRecognisedHeaderBlock(const uint8_t* block,
                             std::string_view status_characters = kStatusCharacters);

// An index record: the block number as MBF, then the conference byte.
std::array<uint8_t, kIndexRecordSize> MakeIndexRecord(int32_t block_number, uint8_t conf_byte = 0);

}  // namespace brax
