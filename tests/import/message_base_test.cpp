/*
 * Tests the 10-byte records of DATABASE.DAT in the settings directory: ConferenceRecord's field
 * layout, the contents of new personal and conference records, and how EnsureConferenceRecords
 * grows the file to the personal record plus conferences 0 to highest. It also covers whole-record
 * reads and writes by 1-based number. kPersonal and Conference build the expected bytes that the
 * cases compare against.
 */
#include "import/message_base.h"

#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"
#include "support/test_context.h"

namespace brax {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Expected new personal record: no option bits set, and keep days in bytes 4-5, which read back as
// 9999 in the last test.
const std::string kPersonal = Bytes({0, 0, 0, 0, 0x0F, 0x27, 0, 0, 0, 0});

// Expected new conference record: option byte 0xC0 sets bits 0 and 1, and keep days sit in bytes
// 4-5, low byte first.
std::string Conference(int keep_days) {
  return Bytes({0xC0, 0, 0, 0, keep_days & 0xFF, (keep_days >> 8) & 0xFF, 0, 0, 0, 0});
}

std::string Repeat(const std::string& record, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += record;
  return out;
}

// Option bits count from the top bit of byte 0, so bits 0 and 2 give 0xA0 and bit 15 is the low
// bit of byte 1. Bytes 2-3 hold a signed setting word, 4-5 the keep days and 6-9 a signed new
// count, all little-endian. For example, 0xFE 0xFF reads as -2, and 300 is stored as 0x2C 0x01.
TEST(ConferenceRecordTest, FieldsAndBits) {
  ConferenceRecord record;
  record.SetOptionBit(0, true);
  record.SetOptionBit(2, true);
  record.SetOptionBit(15, true);
  EXPECT_EQ(record.bytes[0], 0xA0);
  EXPECT_EQ(record.bytes[1], 0x01);
  EXPECT_TRUE(record.OptionBit(0));
  EXPECT_FALSE(record.OptionBit(1));
  EXPECT_TRUE(record.OptionBit(15));
  record.SetOptionBit(0, false);
  EXPECT_EQ(record.bytes[0], 0x20);
  // Bits outside the two bytes are neither read nor written.
  record.SetOptionBit(16, true);
  record.SetOptionBit(-1, true);
  EXPECT_FALSE(record.OptionBit(16));
  EXPECT_EQ(record.bytes[2], 0);

  record.bytes[2] = 0xFE;
  record.bytes[3] = 0xFF;
  EXPECT_EQ(record.SettingWord(), -2);
  record.SetKeepDays(300);
  EXPECT_EQ(record.bytes[4], 0x2C);
  EXPECT_EQ(record.bytes[5], 0x01);
  EXPECT_EQ(record.KeepDays(), 300);
  record.SetNewCount(0x01020304);
  EXPECT_EQ(record.bytes[6], 0x04);
  EXPECT_EQ(record.bytes[9], 0x01);
  EXPECT_EQ(record.NewCount(), 0x01020304);
  record.SetNewCount(-1);
  EXPECT_EQ(record.NewCount(), -1);
}

TEST(ConferenceRecordTest, NewRecordValues) {
  ConferenceRecord personal = NewPersonalRecord();
  EXPECT_EQ(std::string(personal.bytes.begin(), personal.bytes.end()), kPersonal);
  struct Case {
    int16_t max_days;
    int keep;
  };
  // A max_days of 0 or below gives new records 7 keep days; positive values, up to 9999 here, are
  // used as they are.
  for (Case c : {Case{14, 14}, Case{1, 1}, Case{0, 7}, Case{-5, 7}, Case{9999, 9999}}) {
    SCOPED_TRACE(c.max_days);
    ConferenceRecord r = NewConferenceRecord(c.max_days);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), Conference(c.keep));
  }
}

class MessageBaseTest : public testing::Test {
 protected:
  MessageBaseTest() {
    settings_ = dir_.MakeDir("settings") + "/";
    ctx_.state.string(kApiSettingsDir) = settings_;
    ctx_.options.max_days = 14;
  }
  std::string Database() { return dir_.Read("settings/DATABASE.DAT"); }

  test::TempDir dir_;
  test::TestContext tc_;
  Context& ctx_ = tc_.ctx;
  std::string settings_;
};

TEST_F(MessageBaseTest, DatabasePathIsInTheSettingsDirectory) {
  EXPECT_EQ(DatabasePath(ctx_), settings_ + "DATABASE.DAT");
}

// With highest 0, Ensure writes the personal record and conference 0's record, using the fixture's
// max_days of 14.
TEST_F(MessageBaseTest, EnsureCreatesTheFileAndIsIdempotent) {
  EnsureConferenceRecords(ctx_, 0);
  EXPECT_EQ(Database(), kPersonal + Conference(14));
  EnsureConferenceRecords(ctx_, 0);
  EXPECT_EQ(Database(), kPersonal + Conference(14));
  // A lower highest number never shrinks the file.
  EnsureConferenceRecords(ctx_, -1);
  EXPECT_EQ(Database(), kPersonal + Conference(14));
}

TEST_F(MessageBaseTest, EnsureEdgeCases) {
  const std::string custom = Bytes({0x81, 0x01, 5, 0, 30, 0, 9, 0, 0, 0});
  struct Case {
    const char* what;
    bool exists;
    std::string before;
    int highest;
    int16_t max_days;
    std::string after;
  };
  // The file must end up with highest + 2 whole records. Missing records are written after the
  // last whole one, so a partial tail is overwritten, and a partial first record gets the personal
  // record written fresh. When no record is missing, the file is left alone, partial tail
  // included. With no file and highest -1, only the personal record is created.
  const Case cases[] = {
      {"no conferences", false, "", -1, 14, kPersonal},
      {"empty file", true, "", 1, 0, kPersonal + Conference(7) + Conference(7)},
      {"h + 1 records gain record h + 2", true, custom + custom + custom, 2, 3,
       custom + custom + custom + Conference(3)},
      {"records enough already", true, custom + custom + custom, 1, 3, custom + custom + custom},
      {"partial record overwritten", true, custom + "12345", 1, 3,
       custom + Conference(3) + Conference(3)},
      {"partial first record", true, "12345", 0, 3, kPersonal + Conference(3)},
      {"partial record left when nothing is added", true, custom + custom + "123", 0, 3,
       custom + custom + "123"},
      {"personal record of an existing file kept", true, custom, 0, 3, custom + Conference(3)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own settings directory, so one case's file cannot carry over into the
    // next.
    std::string dir = dir_.MakeDir("s" + std::to_string(++n)) + "/";
    ctx_.state.string(kApiSettingsDir) = dir;
    ctx_.options.max_days = c.max_days;
    if (c.exists) test::WriteFileBytes(dir + "DATABASE.DAT", c.before);
    EnsureConferenceRecords(ctx_, c.highest);
    EXPECT_EQ(test::ReadFileBytes(dir + "DATABASE.DAT"), c.after);
  }
}

// An existing lower-case database.dat is found and extended in place; no second, upper-case file
// is created.
TEST_F(MessageBaseTest, EnsureFindsTheFileWithoutRegardToCase) {
  dir_.Write("settings/database.dat", kPersonal);
  EnsureConferenceRecords(ctx_, 0);
  EXPECT_EQ(dir_.Read("settings/database.dat"), kPersonal + Conference(14));
  EXPECT_FALSE(dir_.Exists("settings/DATABASE.DAT"));
}

TEST_F(MessageBaseTest, EnsureStopsAtTheHighestConferenceNumber) {
  // Conference 16377 is the last to get a record, 16379 records in all. Asking for 30000 adds
  // none, and the last record is conference 16377's.
  EnsureConferenceRecords(ctx_, 16377);
  EXPECT_EQ(Database().size(), 16379u * 10u);
  EnsureConferenceRecords(ctx_, 30000);
  EXPECT_EQ(Database().size(), 16379u * 10u);
  EXPECT_EQ(Database().substr(16378 * 10), Conference(14));
}

// A settings directory that does not exist is not created, and no file is written.
TEST_F(MessageBaseTest, EnsureWithoutASettingsDirectoryDoesNothing) {
  ctx_.state.string(kApiSettingsDir) = dir_.At("missing") + "/";
  EnsureConferenceRecords(ctx_, 3);
  EXPECT_FALSE(dir_.Exists("missing"));
}

// Record n lies at byte (n - 1) * 10, and record 2 is rewritten in place. Reads of records 4 and
// 9, which are not whole, and of record 0 fail and leave the target untouched, and a write to
// record 0 is refused. Every byte outside record 2 stays as it was, the 5-byte tail included.
TEST_F(MessageBaseTest, RecordsAreReadAndWrittenWholeInPlace) {
  dir_.Write("settings/DATABASE.DAT", Repeat(kPersonal, 3) + "12345");
  DosFile file;
  ASSERT_EQ(file.Open(DatabasePath(ctx_), FileAccess::kReadWrite), kDosOk);
  ConferenceRecord record = NewConferenceRecord(21);
  record.SetNewCount(77);
  EXPECT_EQ(WriteConferenceRecord(file, 2, record), kDosOk);
  ConferenceRecord back;
  ASSERT_TRUE(ReadConferenceRecord(file, 2, back));
  EXPECT_EQ(back.bytes, record.bytes);
  ASSERT_TRUE(ReadConferenceRecord(file, 1, back));
  EXPECT_EQ(back.KeepDays(), 9999);
  // A record not all there is not read, and the record passed in is left alone.
  EXPECT_FALSE(ReadConferenceRecord(file, 4, back));
  EXPECT_FALSE(ReadConferenceRecord(file, 9, back));
  EXPECT_FALSE(ReadConferenceRecord(file, 0, back));
  EXPECT_EQ(back.KeepDays(), 9999);
  EXPECT_EQ(WriteConferenceRecord(file, 0, record), kDosRefused);
  file.Close();
  std::string expected = kPersonal + std::string(record.bytes.begin(), record.bytes.end()) +
                         kPersonal + "12345";
  EXPECT_EQ(Database(), expected);
}

}  // namespace
}  // namespace brax
