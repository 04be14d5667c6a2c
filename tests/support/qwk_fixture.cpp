/*
 * Builds the bytes of QWK packet and base files for tests. A message is one 128-byte header block,
 * with its fields cut or blank-padded to fixed widths, followed by its text in whole 128-byte
 * blocks. MessageFile puts one producer block before the messages, and FolderFile puts a 128-byte
 * count block before them. Index records hold block numbers as Microsoft Binary Format singles,
 * and the other binary fields are little-endian through Le16 and Le32.
 */
#include "support/qwk_fixture.h"

namespace brax::test {

FixtureMessage MakeMessage(const std::string& number, int blocks, uint8_t active) {
  FixtureMessage m;
  m.number = number;
  m.subject = "Subject " + number;
  m.blocks = blocks;
  m.active = active;
  return m;
}

// For example, "ALL" at width 5 gives "ALL  ", and a longer text is cut to the width.
std::string Field(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Writes the two's complement bytes low byte first, so -2 gives 0xfe then 0xff.
std::string Le16(int16_t value) {
  auto v = static_cast<uint16_t>(value);
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string Le32(int32_t value) {
  auto v = static_cast<uint32_t>(value);
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The widths add up to 128: one status byte, then 7+8+5+25+25+25+12+8+6 text bytes, the active
// byte, two conference bytes, the two mark bytes and the tag byte.
std::string HeaderBlock(const FixtureMessage& m) {
  std::string h;
  h += m.status;
  h += Field(m.number, 7);
  h += Field(m.date, 8);
  h += Field(m.time, 5);
  h += Field(m.to, 25);
  h += Field(m.from, 25);
  h += Field(m.subject, 25);
  h += Field(m.password, 12);
  h += Field(m.reference, 8);
  h += m.block_count_text.empty() ? Field(std::to_string(m.blocks), 6)
                                  : Field(m.block_count_text, 6);
  h += static_cast<char>(m.active);
  h += Le16(m.conference);
  h += static_cast<char>(m.mark0);
  h += static_cast<char>(m.mark1);
  h += m.net_tag;
  return h;
}

// Rounds up to whole blocks, so 130 bytes become 256, and an empty text still gives one blank
// block.
std::string PaddedBlock(const std::string& text) {
  std::string out = text;
  out.resize((out.size() + 127) / 128 * 128, ' ');
  if (out.empty()) out.assign(128, ' ');
  return out;
}

std::string MessageBlocks(const FixtureMessage& m) {
  std::string out = HeaderBlock(m);
  std::string text = m.text;
  if (text.empty()) {
    for (int b = 1; b < m.blocks; ++b) {
      // Each generated block repeats a line naming the message and block number, with "\xE3" after
      // each copy, and is cut at 128 bytes. When blocks is below 2, no text is made.
      std::string line = "[" + m.number + "/" + m.subject + " text block " + std::to_string(b);
      std::string block;
      while (block.size() < 128) block += line + "]\xE3";
      text += block.substr(0, 128);
    }
  } else {
    // Supplied text is only padded; the header's count still comes from `blocks`.
    text.resize((text.size() + 127) / 128 * 128, ' ');
  }
  return out + text;
}

std::string MessageFile(const std::vector<FixtureMessage>& messages, const std::string& producer) {
  // A producer text longer than 128 bytes keeps only its first block.
  std::string out = PaddedBlock(producer).substr(0, 128);
  for (const FixtureMessage& m : messages) out += MessageBlocks(m);
  return out;
}

// The exponent byte is t + 129, where t is the top set bit. The bits below that bit are shifted
// into a 23-bit mantissa, and the sign goes in the top bit of the third byte. For example, 5
// (101b) gives t = 2, mantissa 1 << 21 and bytes 00 00 20 83; zero gives four zero bytes.
std::string IndexRecord(int32_t block_number, uint8_t conf_byte) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (block_number != 0) {
    bool negative = block_number < 0;
    uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(block_number) : static_cast<uint32_t>(block_number);
    int t = 31;
    while (((magnitude >> t) & 1u) == 0) --t;
    uint32_t mantissa = t == 0 ? 0 : (magnitude & ((1u << t) - 1)) << (23 - t);
    b[0] = mantissa & 0xFF;
    b[1] = (mantissa >> 8) & 0xFF;
    b[2] = ((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0);
    b[3] = static_cast<uint8_t>(t + 129);
  }
  std::string out(reinterpret_cast<char*>(b), 4);
  out += static_cast<char>(conf_byte);
  return out;
}

std::string IndexFile(const std::vector<int32_t>& block_numbers) {
  std::string out;
  for (int32_t n : block_numbers) out += IndexRecord(n);
  return out;
}

std::string ConferenceRecordBytes(uint8_t options0, uint8_t options1, int16_t setting,
                                  int16_t keep_days, int32_t new_count) {
  std::string out{static_cast<char>(options0), static_cast<char>(options1)};
  return out + Le16(setting) + Le16(keep_days) + Le32(new_count);
}

// The count plus zero fill makes a 50-byte header. Each record is an 8-byte name, a NUL and a
// 41-byte description, 50 bytes in all. The count overload lets a test state a count that differs
// from the records given.
std::string FolderList(const std::vector<FixtureFolder>& folders, int16_t count) {
  std::string out = Le16(count);
  out.resize(50, '\0');
  for (const FixtureFolder& f : folders) {
    std::string record = f.file_name.substr(0, 8);
    record.resize(8, f.pad);
    record += '\0';
    std::string description = f.description.substr(0, 41);
    description.resize(41, f.pad);
    out += record + description;
  }
  return out;
}

std::string FolderList(const std::vector<FixtureFolder>& folders) {
  return FolderList(folders, static_cast<int16_t>(folders.size()));
}

std::string FolderHeaderBlock(int16_t count) {
  std::string out = Le16(count);
  out.resize(128, '\0');
  return out;
}

std::string FolderFile(const std::vector<FixtureMessage>& messages) {
  std::string out = FolderHeaderBlock(static_cast<int16_t>(messages.size()));
  for (const FixtureMessage& m : messages) out += MessageBlocks(m);
  return out;
}

}  // namespace brax::test
