/*
 * Checks what the run report prints once packets are found and passed over and problems are
 * reported, and how names and texts from a packet are made printable. RunReport::Print writes to
 * two streams at once. Printed gives each stream a temporary file and returns the one asked for,
 * so each test can check standard error and standard output apart.
 */
#include "control/run_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_context.h"

namespace brax {
namespace {

// Both streams must exist because Print takes both. Only the stream picked by err is read back,
// and anything past 4096 bytes would be cut off.
std::string Printed(const RunReport& report, bool err) {
  std::FILE* out = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  report.Print(out, errors);
  std::FILE* which = err ? errors : out;
  std::string text(4096, '\0');
  // The writes left the file position at the end, so without the rewind fread would read nothing.
  std::rewind(which);
  // The buffer is cut down to the number of bytes fread actually returned, which drops the unused
  // NUL padding.
  text.resize(std::fread(text.data(), 1, text.size(), which));
  std::fclose(out);
  std::fclose(errors);
  return text;
}

// The first reason given for a packet is the one reported; a packet found anew starts over.
TEST(RunReportTest, OnePassedOverLineAPacket) {
  test::TestContext t;
  ReportPacketFound(t.ctx, "in/A.QWK");
  ReportPacketPassedOver(t.ctx, "in/A.QWK", "not an archive of a known type");
  ReportPacketPassedOver(t.ctx, "in/A.QWK", "nothing was unpacked from it into w/");
  ReportPacketFound(t.ctx, "in/B.QWK");
  // B was just found anew and has no reason yet, so this is false even though A was passed over
  // earlier.
  EXPECT_FALSE(PacketPassedOver(t.ctx));
  ReportPacketPassedOver(t.ctx, "in/B.QWK", "not an archive of a known type");
  // The same problem line, reported twice, shows up once on standard error.
  ReportProblem(t.ctx, "same line");
  ReportProblem(t.ctx, "same line");
  EXPECT_EQ(Printed(t.ctx.report, true),
            "braxmoor: packet in/A.QWK passed over: not an archive of a known type\n"
            "braxmoor: packet in/B.QWK passed over: not an archive of a known type\n"
            "braxmoor: same line\n");
  // Standard output has one line per packet with only its first reason; problem lines never appear
  // here.
  EXPECT_EQ(Printed(t.ctx.report, false),
            "packet in/A.QWK: passed over (not an archive of a known type); kept\n"
            "packet in/B.QWK: passed over (not an archive of a known type); kept\n");
}

// Names and texts from a packet never reach the terminal as control sequences.
TEST(RunReportTest, NamesAndTextsArePrintable) {
  struct Case {
    std::string in;
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"PLAIN.QWK", "PLAIN.QWK", "PLAIN.QWK"},
      {"\x1b]0;x\x07.QWK", "?]0;x?.QWK", "\u2190]0;x\u2022.QWK"},
      {"Board \xFD  ", "Board \xFD  ", "Board \u00B2"},
      {"a\nb\x7F", "a?b?", "a\u25D9b\u2302"},
      // The second set: raw and in UTF-8; other UTF-8 characters stay whole.
      {"\x9B"
       "2J\xC2\x9B"
       "2J\xC2\x85x",
       "?2J?2J?x",
       "\u00A2"
       "2J\u252C\u00A2"
       "2J\u252C\u00E0x"},
      {"\xC3\xA9t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\u251C\u2310t\u251C\u2310\u0393\u00E9\u00BC\u2261\u0192\u00FF\u00C7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PrintableName puts '?' for each control character, raw or UTF-8 encoded, and leaves every
    // other byte as it is. PrintableText turns each byte into a printable UTF-8 character and
    // drops trailing blanks, as the Board row shows.
    EXPECT_EQ(PrintableName(c.in), c.name);
    EXPECT_EQ(PrintableText(c.in), c.text);
  }
}

}  // namespace
}  // namespace brax
