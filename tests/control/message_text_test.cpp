#include "control/message_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "control/text.h"
#include "support/e2e.h"
#include "support/test_context.h"

namespace brax {
namespace {

// A message text file image: each text becomes a record, two unused bytes then the text.
std::string Records(const std::vector<std::string>& texts) {
  std::string image;
  for (const auto& t : texts) {
    std::string record = "##" + t;
    record.resize(80, ' ');
    image += record;
  }
  return image;
}

class MessageTextTest : public ::testing::Test {
 protected:
  bool Load(const std::string& image) {
    test::WriteFileBytes(dir_.At("BRAXTXT"), image);
    return LoadMessageTexts(dir_.At("BRAXTXT"), t_.memory, t_.ctx.texts, t_.ctx.state);
  }
  test::TempDir dir_;
  test::TestContext t_;
};

TEST_F(MessageTextTest, LoadsRecordsAndCountsThem) {
  // Bytes after the last whole record are ignored.
  ASSERT_TRUE(Load(Records({"one", "two", "@API(1) records"}) + "tail"));
  EXPECT_EQ(t_.ctx.texts.count, 3);
  EXPECT_EQ(t_.ctx.state.integers[1], 3);
  EXPECT_EQ(t_.ctx.Msg(1), "one");
  EXPECT_EQ(t_.ctx.Msg(3), "3 records");
  for (int n : {0, -1, 4, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(t_.ctx.Msg(n), "");
  }
}

TEST_F(MessageTextTest, ShortOrMissingFiles) {
  ASSERT_TRUE(Load("only forty bytes, less than one record.."));
  EXPECT_EQ(t_.ctx.texts.count, 0);
  EXPECT_EQ(t_.ctx.Msg(1), "");
  ASSERT_TRUE(Load(""));
  EXPECT_EQ(t_.ctx.texts.count, 0);
  EXPECT_FALSE(LoadMessageTexts(dir_.At("NOFILE"), t_.memory, t_.ctx.texts, t_.ctx.state));
}

TEST_F(MessageTextTest, NoMemoryIsLikeNoFile) {
  test::TestContext small("", "", 100);
  test::WriteFileBytes(dir_.At("BRAXTXT"), Records({"a", "b"}));
  EXPECT_FALSE(
      LoadMessageTexts(dir_.At("BRAXTXT"), small.memory, small.ctx.texts, small.ctx.state));
}

TEST_F(MessageTextTest, TextRules) {
  ASSERT_TRUE(Load(Records({
      "",                        // 1
      "Packet @OPTEXT@ done",    // 2
      "lower @optext@ too",      // 3
      "ends in blanks~~~",       // 4
      "a~b",                     // 5
      std::string("x\0\0 ", 4),  // 6 (NUL bytes are trimmed)
  })));
  struct Case {
    int n;
    const char* optional;
    const char* expected;
  };
  const Case cases[] = {
      {1, "", ""},
      {2, "X.QWK", "Packet X.QWK done"},
      {2, "", "Packet  done"},
      {3, "X.QWK", "lower X.QWK too"},
      {4, "", "ends in blanks   "},
      {5, "", "a~b"},
      {6, "", "x"},
      // An optional text holding the tag is put in once.
      {2, "@OPTEXT@", "Packet @OPTEXT@ done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(t_.ctx.Msg(c.n, c.optional), c.expected);
  }
}

TEST(ExpandPlaceholdersTest, Table) {
  SharedState state;
  state.integers[0] = -1;
  state.integers[370] = 37;
  state.longs[3] = 123456;
  state.strings[10] = "MYBBS   ";
  state.strings[11] = "@API$(11)";
  state.switches[4] = -1;
  state.switches[61] = 61;
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"long @API&(3) here", "long 123456 here"},
      {"int @API(0)!", "int -1!"},
      {"int @API(370)", "int 37"},
      {"int @API(371) and @SWITCH(62)", "int @API(371) and @SWITCH(62)"},
      {"sw @SWITCH(4) @SWITCH(61) @SWITCH(0)", "sw -1 61 @SWITCH(0)"},
      {"name [@API$(10)]", "name [MYBBS]"},
      {"lower @api(0) stays", "lower @api(0) stays"},
      {"blank @API(0 closes", "blank -1closes"},
      {"end @API$(10", "end MYBBS"},
      {"no digits @API() is 0", "no digits -1 is 0"},
      {"hex @API(&H172)", "hex 37"},
      {"@API(0)@API(0)", "-1-1"},
      {"self @API$(11) stays put", "self @API$(11) stays put"},
      {"no tags", "no tags"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandPlaceholders(c.text, state), c.expected);
  }
}

TEST(ReplaceAllTest, ResumesAfterTheMatchStartButNotInsideTheReplacement) {
  std::string text = "a%1b%1";
  EXPECT_TRUE(ReplaceAll(text, "%1", "[%1]"));
  EXPECT_EQ(text, "a[%1]b[%1]");
  text = "/KILL/KILL";
  EXPECT_TRUE(ReplaceAll(text, "/kill", ""));
  EXPECT_EQ(text, "/KILL");
  text = "x.QWK";
  EXPECT_TRUE(ReplaceAll(text, "?.qwk", "y"));
  EXPECT_EQ(text, "y");
  EXPECT_FALSE(ReplaceAll(text, "zz", "q"));
}

}  // namespace
}  // namespace brax
