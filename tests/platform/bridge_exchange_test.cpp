/*
 * Checks the byte formats of the bridge exchange: a CR LF text request of three lines (BXRQ 1,
 * DIR, TAIL), the BX request file names, and the binary status and screen records. Request cases
 * feed raw bytes to ParseBridgeRequest and compare either the parsed fields or the exact refusal
 * reason. Status and screen cases encode a filled record, pin its bytes, parse them back and check
 * that short input is refused.
 */
#include "platform/bridge_exchange.h"

#include <gtest/gtest.h>

#include <string>

namespace brax {
namespace {

// The drive letter comes back upper-cased ('d' gives 'D') while the directory keeps its case. A
// bare "TAIL" and "TAIL " both give an empty tail, and only the one blank after TAIL is consumed,
// so the fifth case keeps its extra leading blank and its trailing blanks.
TEST(ParseBridgeRequest, TakesDirectoryAndTail) {
  struct Case {
    std::string bytes;
    char drive;
    std::string directory;
    std::string tail;
  } cases[] = {
      {"BXRQ 1\r\nDIR C:\\MAIL\r\nTAIL /IMPORT C:\\MAIL\\INBOX\\*.QWK\r\n", 'C', "C:\\MAIL",
       "/IMPORT C:\\MAIL\\INBOX\\*.QWK"},
      {"BXRQ 1\r\nDIR d:\\\r\nTAIL /SETUP\r\n", 'D', "d:\\", "/SETUP"},
      {"BXRQ 1\r\nDIR C:\\A\\B.C\r\nTAIL\r\n", 'C', "C:\\A\\B.C", ""},
      {"BXRQ 1\r\nDIR C:\\A\r\nTAIL \r\n", 'C', "C:\\A", ""},
      // Blanks inside the tail are kept as the DOS side gave them; a tab is let pass.
      {"BXRQ 1\r\nDIR C:\\A\r\nTAIL  /PACK\tX  \r\n", 'C', "C:\\A", " /PACK\tX  "},
      // Code page 437 letters in names.
      {"BXRQ 1\r\nDIR C:\\M\x84IL\r\nTAIL /PACK \x99\r\n", 'C', "C:\\M\x84IL", "/PACK \x99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    BridgeRequest request;
    std::string reason;
    ASSERT_TRUE(ParseBridgeRequest(c.bytes, &request, &reason)) << reason;
    EXPECT_EQ(request.drive, c.drive);
    EXPECT_EQ(request.directory, c.directory);
    EXPECT_EQ(request.tail, c.tail);
  }
}

TEST(ParseBridgeRequest, RefusesDamagedRequestsWithTheirReason) {
  const std::string good_tail = "TAIL /SETUP\r\n";
  struct Case {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"", "the request does not begin with the line BXRQ 1"},
      {"BXRQ 2\r\nDIR C:\\\r\n" + good_tail, "the request does not begin with the line BXRQ 1"},
      {"bxrq 1\r\nDIR C:\\\r\n" + good_tail, "the request does not begin with the line BXRQ 1"},
      {"BXRQ 1\nDIR C:\\\r\n" + good_tail, "line 1 of the request does not end in CR LF"},
      {"BXRQ 1\r\nDIR C:\\\r\nTAIL /SETUP", "line 3 of the request does not end in CR LF"},
      {"BXRQ 1\r\nDIR C:\\\r\nTAIL /SETUP\r", "line 3 of the request does not end in CR LF"},
      {"BXRQ 1\r\n", "the request has no DIR line"},
      {"BXRQ 1\r\n" + good_tail, "the request has no DIR line"},
      {"BXRQ 1\r\nDIR C:\\\r\n", "the request has no TAIL line"},
      {"BXRQ 1\r\nDIR C:\\\r\nTAILS x\r\n", "the request has no TAIL line"},
      {"BXRQ 1\r\nDIR C:\\\r\n" + good_tail + "\r\n", "the request has lines after its TAIL line"},
      {"BXRQ 1\r\nDIR C:\\\r\n" + good_tail + "\n", "line 4 of the request does not end in CR LF"},
      {"BXRQ 1\r\nDIR C:\\\r\n" + good_tail + "MORE\r\n",
       "the request has lines after its TAIL line"},
      {"BXRQ 1\r\nDIR C:\\\r\nTAIL /SETUP\x1A\r\n",
       "the TAIL line of the request holds a control character"},
      {"BXRQ 1\r\nDIR C:\\A" + std::string(1, '\0') + "B\r\n" + good_tail,
       "the DIR line of the request holds a control character"},
      {"BXRQ 1\r\nDIR MAIL\r\n" + good_tail,
       "DIR MAIL is not a drive and directory such as C:\\MAIL"},
      {"BXRQ 1\r\nDIR C:MAIL\r\n" + good_tail,
       "DIR C:MAIL is not a drive and directory such as C:\\MAIL"},
      {"BXRQ 1\r\nDIR 1:\\\r\n" + good_tail,
       "DIR 1:\\ is not a drive and directory such as C:\\MAIL"},
      {"BXRQ 1\r\nDIR C:\\MAIL\\..\\..\r\n" + good_tail,
       "DIR C:\\MAIL\\..\\.. is not a drive and directory such as C:\\MAIL"},
      {"BXRQ 1\r\nDIR C:\\\\X\r\n" + good_tail,
       "DIR C:\\\\X is not a drive and directory such as C:\\MAIL"},
      {"BXRQ 1\r\nDIR C:\\\r\nTAIL " + std::string(500, 'x') + "\r\n",
       "the request is larger than 512 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    BridgeRequest request;
    std::string reason;
    EXPECT_FALSE(ParseBridgeRequest(c.bytes, &request, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

// 512 bytes is the largest request taken: "BXRQ 1\r\n", "DIR C:\\\r\n" and "TAIL " are 8 + 9 + 5 =
// 22 bytes, so 488 letters plus the closing CR LF fill it exactly.
TEST(ParseBridgeRequest, TakesExactly512Bytes) {
  std::string head = "BXRQ 1\r\nDIR C:\\\r\nTAIL ";
  std::string bytes = head + std::string(512 - head.size() - 2, 'x') + "\r\n";
  ASSERT_EQ(bytes.size(), 512u);
  BridgeRequest request;
  std::string reason;
  EXPECT_TRUE(ParseBridgeRequest(bytes, &request, &reason)) << reason;
  EXPECT_TRUE(ParseBridgeRequest(EncodeBridgeRequest("C:\\MAIL", "/SETUP"), &request, &reason));
  EXPECT_EQ(request.tail, "/SETUP");
}

// A name is BX, six upper-case hex digits, a dot and a three-character extension. Lower-case hex,
// five digits, a trailing dot, another prefix or a missing dot are refused, and BridgeFileName
// rebuilds each accepted name exactly.
TEST(SplitBridgeName, KnowsRequestFilesOnly) {
  struct Case {
    const char* name;
    bool ok;
    const char* id;
    const char* ext;
  } cases[] = {
      {"BX00012A.REQ", true, "00012A", "REQ"}, {"BXFFFFFF.ST$", true, "FFFFFF", "ST$"},
      {"BX00012a.REQ", false, "", ""},         {"BX0012A.REQ", false, "", ""},
      {"BX00012A.REQ.", false, "", ""},        {"XX00012A.REQ", false, "", ""},
      {"BX00012A_REQ", false, "", ""},         {"BRAXMOOR.EXE", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id;
    std::string ext;
    EXPECT_EQ(SplitBridgeName(c.name, &id, &ext), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(ext, c.ext);
    EXPECT_EQ(BridgeFileName(id, ext), c.name);
  }
}

TEST(BridgeStatus, LayoutAndReasonLimit) {
  BridgeStatus status;
  status.heartbeat = 0x1234;
  status.state = BridgeState::kRefused;
  status.exit_code = 7;
  status.reason = "drive D: has no mapping";
  std::string bytes = EncodeBridgeStatus(status);
  // Layout: BXST, the heartbeat as two little-endian bytes (0x1234 gives 34 12), the state byte
  // (kRefused is 04), the exit code, a reason length byte, then the reason; "drive D: has no
  // mapping" is 23 characters, hence 0x17.
  EXPECT_EQ(bytes, std::string("BXST\x34\x12\x04\x07\x17", 9) + "drive D: has no mapping");
  BridgeStatus back;
  ASSERT_TRUE(ParseBridgeStatus(bytes, &back));
  EXPECT_EQ(back.heartbeat, 0x1234);
  EXPECT_EQ(back.state, BridgeState::kRefused);
  EXPECT_EQ(back.exit_code, 7);
  EXPECT_EQ(back.reason, status.reason);

  // A 300-character reason is cut to 200 on encoding, giving a 209-byte record.
  status.reason = std::string(300, 'r');
  bytes = EncodeBridgeStatus(status);
  EXPECT_EQ(bytes.size(), 9u + 200u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 200);
  // A record shorter than its length byte promises is refused.
  EXPECT_FALSE(ParseBridgeStatus(bytes.substr(0, 100), &back));
  EXPECT_FALSE(ParseBridgeStatus("BXSC\0\0\0\0\0", &back));
}

TEST(BridgeScreen, LayoutOfCellsCursorAndTones) {
  BridgeScreen frame;
  frame.frame = 0x0102;
  frame.screen.at(1, 1) = {'A', 0x1F};
  frame.screen.at(25, 80) = {0xDB, 0x4E};
  frame.screen.cursor = {3, 10, 6, 7, true};
  frame.key_waits = 5;
  for (uint16_t i = 1; i <= 10; ++i) frame.tones.push_back({static_cast<uint16_t>(100 * i), i});
  frame.last_tone_serial = 12;
  std::string bytes = EncodeBridgeScreen(frame);
  // A 16-byte header, 25 × 80 cells of two bytes each for 4000 bytes, then four bytes per tone,
  // with only eight of the ten pushed tones kept.
  ASSERT_EQ(bytes.size(), 16u + 4000u + 4u * 8u);
  EXPECT_EQ(bytes.substr(0, 16),
            std::string("BXSC\x02\x01\x02\x09\x06\x07\x01\x08\x0C\x00\x05\x00", 16));
  EXPECT_EQ(bytes.substr(16, 2), "A\x1F");
  // Cell (25, 80) lies (24 × 80 + 79) × 2 = 3998 bytes past the header.
  EXPECT_EQ(bytes.substr(16 + 3998, 2), "\xDB\x4E");
  // Only the last eight tones, oldest first.
  EXPECT_EQ(bytes.substr(4016, 4), std::string("\x2C\x01\x03\x00", 4));
  // Each tone is frequency then duration, little-endian: the first kept is the third pushed, 300
  // (2C 01) for 3, and the last, at 4016 + 7 × 4, is the tenth, 1000 (E8 03) for 10.
  EXPECT_EQ(bytes.substr(4044, 4), std::string("\xE8\x03\x0A\x00", 4));

  BridgeScreen back;
  ASSERT_TRUE(ParseBridgeScreen(bytes, &back));
  EXPECT_EQ(back.frame, 0x0102);
  EXPECT_EQ(back.screen.at(25, 80).ch, 0xDB);
  EXPECT_EQ(back.screen.cursor.row, 3);
  EXPECT_EQ(back.screen.cursor.column, 10);
  EXPECT_TRUE(back.screen.cursor.visible);
  EXPECT_EQ(back.tones.size(), 8u);
  EXPECT_EQ(back.last_tone_serial, 12);
  EXPECT_EQ(back.key_waits, 5);
  EXPECT_FALSE(ParseBridgeScreen(bytes.substr(0, 4015), &back));

  // A cursor whose start line lies below its end line is not shown.
  frame.screen.cursor = {1, 1, 0x20, 7, true};
  frame.tones.clear();
  bytes = EncodeBridgeScreen(frame);
  EXPECT_EQ(bytes.size(), 4016u);
  EXPECT_EQ(bytes[10], 0);
}

}  // namespace
}  // namespace brax
