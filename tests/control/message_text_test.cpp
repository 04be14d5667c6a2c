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
  state.strings[153] = "";
  state.strings[154] = "X";
  state.strings[170] = "x@API$(171)";
  state.strings[171] = "Y";
  state.strings[172] = "x@API$(172)";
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
      // After a replacement the search goes on one character after the tag's start.
      {"A@API$(153)@API$(154)B", "A@API$(154)B"},
      {"[@API$(170)]", "[xY]"},
      {"self @API$(11) stays put", "self @API$(11) stays put"},
      {"no tags", "no tags"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandPlaceholders(c.text, state), c.expected);
  }
  // A value that holds its own placeholder past its first character would never end: it stops
  // once the text has grown by the bound.
  const std::string endless = ExpandPlaceholders("[@API$(172)]", state);
  EXPECT_EQ(endless.substr(0, 5), "[xxxx");
  EXPECT_GT(endless.size(), kLongestExpansion);
  EXPECT_LT(endless.size(), kLongestExpansion + 40);
}

TEST(ReplaceAllTest, ResumesOneCharacterAfterTheMatchStart) {
  struct Case {
    std::string text, pattern, replacement, expected;
    bool found;
  };
  const std::vector<Case> cases = {
      {"/KILL/KILL", "/kill", "", "/KILL", true},
      {"x.QWK", "?.qwk", "y", "y", true},
      {"y", "zz", "q", "y", false},
      // The inserted text is searched too, from one character after the match's start.
      {"[@OPTEXT@OPTEXT@]", "@OPTEXT@", "X@", "[XX@]", true},
      {"@OPTEXT@", "@optext@", "@OPTEXT@!", "@OPTEXT@!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.replacement);
    std::string text = c.text;
    EXPECT_EQ(ReplaceAll(text, c.pattern, c.replacement), c.found);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(ReplaceAllTest, ReplacementHoldingThePatternStopsAtTheBound) {
  // "%1" inside "[%1]" is found again one character on, without end: the text stops growing
  // once it has grown by the bound, and the run ends.
  std::string text = "a%1b";
  EXPECT_TRUE(ReplaceAll(text, "%1", "[%1]"));
  EXPECT_EQ(text.substr(0, 5), "a[[[[");
  EXPECT_EQ(text.substr(text.size() - 4), "]]]b");
  EXPECT_GT(text.size(), kLongestExpansion);
  EXPECT_LT(text.size(), kLongestExpansion + 16);
}

}  // namespace
}  // namespace brax
