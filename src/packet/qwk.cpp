/*
 * Reads and writes QWK 128-byte header blocks and 5-byte index records. MessageHeader reads and
 * writes fixed-width text fields clamped to the block, and stores the conference as a
 * little-endian word. The MBF conversions turn block numbers into the 4-byte floats of index
 * records and back, saturating outside the exact range. The header tests check the active flag
 * plus either the block count or the status character, on a header or on a raw block.
 */
#include "packet/qwk.h"

#include <algorithm>

#include "control/text.h"

namespace brax {

namespace {

// Magnitudes an MBF single holds exactly as a whole number; conversions saturate here.
constexpr uint32_t kMbfExactLimit = (1u << 24) - 1;
// The exponent byte minus this bias is the position of the highest bit: a byte of 129 gives e = 0,
// which is the value 1.
constexpr int kMbfBias = 129;

// Clamps a field to the block so a bad offset or width never reaches outside it.
void ClampField(int& offset, int& width) {
  // Offset first, then width against what is left: offset 120 with width 20 gives width 8; offset
  // 200 becomes 128 with width 0.
  offset = std::clamp(offset, 0, kBlockSize);
  width = std::clamp(width, 0, kBlockSize - offset);
}

bool IsHeaderFlag(uint8_t flag) {
  return flag == kFlagActive || flag == kFlagDeleted || flag == kFlagActiveOther;
}

}  // namespace

std::string MessageHeader::Field(int offset, int width) const {
  ClampField(offset, width);
  return std::string(reinterpret_cast<const char*>(bytes.data()) + offset,
                     static_cast<size_t>(width));
}

std::string_view MessageHeader::FieldView(int offset, int width) const {
  ClampField(offset, width);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset,
                          static_cast<size_t>(width));
}

void MessageHeader::SetField(int offset, int width, std::string_view text) {
  ClampField(offset, width);
  size_t n = std::min(text.size(), static_cast<size_t>(width));
  std::copy_n(text.begin(), n, bytes.begin() + offset);
  // Text shorter than the field leaves the rest blank-filled; "AB" in a width of 5 becomes "AB
  // ".
  std::fill(bytes.begin() + offset + static_cast<int>(n), bytes.begin() + offset + width, ' ');
}

int32_t MessageHeader::BlockCount() const { return ReadNumber(FieldView(kHdrBlocks, 6)); }

int16_t MessageHeader::Conference() const {
  // Low byte first; the cast to int16_t makes 0xFFFF read as -1.
  return static_cast<int16_t>(bytes[kHdrConference] | (bytes[kHdrConference + 1] << 8));
}

void MessageHeader::SetConference(int16_t conference) {
  auto value = static_cast<uint16_t>(conference);
  bytes[kHdrConference] = static_cast<uint8_t>(value & 0xFF);
  bytes[kHdrConference + 1] = static_cast<uint8_t>(value >> 8);
}

int32_t MbfToLong(const uint8_t mbf[4]) {
  // An exponent byte of zero encodes zero whatever the mantissa holds.
  if (mbf[3] == 0) return 0;
  int e = mbf[3] - kMbfBias;
  // A negative e means a magnitude below 1, which truncates to 0.
  if (e < 0) return 0;
  bool negative = (mbf[2] & 0x80) != 0;
  uint32_t magnitude;
  if (e > 23) {
    magnitude = kMbfExactLimit;
  } else {
    // The implicit leading 1 at bit 23, then the mantissa; bits below 23 - e are fractions.
    uint32_t mantissa = 0x800000u | (static_cast<uint32_t>(mbf[2] & 0x7F) << 16) |
                        (static_cast<uint32_t>(mbf[1]) << 8) | mbf[0];
    // Traced for 5: exponent byte 131 gives e = 2, mantissa 0xA00000 shifted right 21 gives 5.
    magnitude = mantissa >> (23 - e);
  }
  return negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
}

std::array<uint8_t, 4> LongToMbf(int32_t value) {
  std::array<uint8_t, 4> mbf{};
  if (value == 0) return mbf;
  bool negative = value < 0;
  // Negating in unsigned arithmetic keeps INT32_MIN well defined before the clamp.
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  magnitude = std::min(magnitude, kMbfExactLimit);
  // The magnitude is at least 1 here, so clz has a set bit to find; t is that bit's position.
  int t = 31 - __builtin_clz(magnitude);
  // The bits below the highest one become the top mantissa bits; the leading 1 is implicit.
  uint32_t mantissa = (magnitude << (23 - t)) & 0x7FFFFFu;
  mbf[0] = static_cast<uint8_t>(mantissa & 0xFF);
  mbf[1] = static_cast<uint8_t>((mantissa >> 8) & 0xFF);
  mbf[2] = static_cast<uint8_t>((mantissa >> 16) | (negative ? 0x80 : 0x00));
  mbf[3] = static_cast<uint8_t>(t + kMbfBias);
  return mbf;
}

bool IsValidHeaderBlock(const uint8_t* block) {
  if (!IsHeaderFlag(block[kHdrActive])) return false;
  std::string_view count(reinterpret_cast<const char*>(block) + kHdrBlocks, 6);
  // ReadNumber reads the six-character count field; blanks or letters give 0, which fails the
  // test.
  return ReadNumber(count) >= 1;
}

bool IsRecognisedHeaderBlock(const uint8_t* block, std::string_view status_characters) {
  return IsHeaderFlag(block[kHdrActive]) &&
         status_characters.find(static_cast<char>(block[kHdrStatus])) != std::string_view::npos;
}

bool IsValidHeader(const MessageHeader& header) { return IsValidHeaderBlock(header.bytes.data()); }

bool IsRecognisedHeader(const MessageHeader& header, std::string_view status_characters) {
  return IsRecognisedHeaderBlock(header.bytes.data(), status_characters);
}

std::array<uint8_t, kIndexRecordSize> MakeIndexRecord(int32_t block_number, uint8_t conf_byte) {
  std::array<uint8_t, 4> mbf = LongToMbf(block_number);
  // Four MBF bytes of the block number, then the conference byte.
  return {mbf[0], mbf[1], mbf[2], mbf[3], conf_byte};
}

}  // namespace brax
