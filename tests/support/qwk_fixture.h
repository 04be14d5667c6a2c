// Builders of QWK message files, base files and folder files for tests, from their fields.
// They write bytes directly, never through the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brax::test {

struct FixtureMessage {
  char status = ' ';
  std::string number = "1";
  std::string date = "01-01-99";  // MM-DD-YY
  std::string time = "12:00";
  std::string to = "ALL";
  std::string from = "SENDER";
  std::string subject = "Subject";
  std::string password;  // in a base: the import date, "MM-DD-YYYY"
  std::string reference;
  int blocks = 2;                // header included
  std::string block_count_text;  // when not empty, the raw 6-byte field instead of `blocks`
  uint8_t active = 225;
  int16_t conference = 0;
  uint8_t mark0 = 0;  // byte 125; 0x80 is the read mark in a base
  uint8_t mark1 = 0;  // byte 126
  char net_tag = ' ';
  std::string text;  // when empty, (blocks - 1) blocks of a pattern unique to the message
};

// A message of `blocks` blocks with the given number and active flag, other fields default.
FixtureMessage MakeMessage(const std::string& number, int blocks, uint8_t active = 225);

// A text field cut or filled with blanks.
std::string Field(const std::string& text, size_t width);

// The 128-byte header block.
std::string HeaderBlock(const FixtureMessage& m);
// The header and its text blocks; the text is padded with blanks to whole blocks.
std::string MessageBlocks(const FixtureMessage& m);
// A producer block (or any block) of a text padded with blanks.
std::string PaddedBlock(const std::string& text);
// Block 1 from `producer`, then the messages.
std::string MessageFile(const std::vector<FixtureMessage>& messages,
                        const std::string& producer = "Producer");

// A 5-byte index record: the block number as a Microsoft Binary Format single, then one byte.
std::string IndexRecord(int32_t block_number, uint8_t conf_byte = 0);
std::string IndexFile(const std::vector<int32_t>& block_numbers);

// A 10-byte record of "DATABASE.DAT".
std::string ConferenceRecordBytes(uint8_t options0, uint8_t options1, int16_t setting,
                                  int16_t keep_days, int32_t new_count);

// Folder list "FOLDERS.DAT" and folder files.
struct FixtureFolder {
  std::string file_name;    // up to 8 characters, padded with `pad`
  std::string description;  // up to 41 characters, padded with `pad`
  char pad = ' ';
};
std::string FolderList(const std::vector<FixtureFolder>& folders);
std::string FolderList(const std::vector<FixtureFolder>& folders, int16_t count);
// The folder header block with `count`, then the messages.
std::string FolderFile(const std::vector<FixtureMessage>& messages);
std::string FolderHeaderBlock(int16_t count);

// Little-endian bytes.
std::string Le16(int16_t value);
std::string Le32(int32_t value);

}  // namespace brax::test
