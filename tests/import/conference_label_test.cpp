/*
 * Tests the conference label: a five-column right-aligned number, a space, then the name taken
 * from the base list or a packet's control file. Conference 0 shows blanks in place of its number,
 * -1 is the personal-message label, and unknown numbers give an empty label. Labels read earlier
 * stay usable after their files are closed and a later packet is read.
 */
#include "import/conference_label.h"

#include <gtest/gtest.h>

#include "packet/control_file.h"
#include "packet/intake_fixture.h"

namespace brax {
namespace {

using test::ControlText;
using test::IntakeHome;

TEST(ConferenceLabelTest, NumberFieldAndName) {
  IntakeHome home;
  const std::string thirty(30, 'N');
  home.dir.Write("base/CONTROL.DAT",
                 ControlText({{0, "Main"}, {7, "Local Chat"}, {12345, "Big"}, {16377, thirty}}));
  LoadBaseConferenceList(home.ctx);
  const std::vector<std::pair<int, std::string>> cases = {
      {-1, "      Personal msgs"},
      {0, "      Main"},
      {7, "    7 Local Chat"},
      {12345, "12345 Big"},
      {16377, "16377 " + thirty},
      {3, ""},
      {-2, ""},
      {16378, ""},
      {40000, ""},
  };
  for (const auto& [conference, label] : cases) {
    SCOPED_TRACE(conference);
    EXPECT_EQ(ConferenceLabel(home.ctx, conference), label);
  }
}

TEST(ConferenceLabelTest, NamesOutliveTheFilesTheyCameFrom) {
  IntakeHome home;
  home.dir.Write("base/CONTROL.DAT", ControlText({{0, "Main"}, {3, "Base Three"}}));
  LoadBaseConferenceList(home.ctx);
  home.dir.Write("work/CONTROL.DAT", ControlText({{5, "First Five"}}));
  ReadPacketControlFile(home.ctx);
  // The wrap-up closes both files; the next packet brings its own control file.
  home.ctx.packet_control_file.Close();
  home.ctx.base_list_file.Close();
  // This packet renames conference 3, overriding the base name, while conference 5 from the
  // earlier packet keeps its name.
  home.dir.Write("work/CONTROL.DAT", ControlText({{3, "Packet Three"}}, "A\r\nB\r\nC\r\n"));
  ReadPacketControlFile(home.ctx);
  EXPECT_EQ(ConferenceLabel(home.ctx, 0), "      Main");
  EXPECT_EQ(ConferenceLabel(home.ctx, 3), "    3 Packet Three");
  EXPECT_EQ(ConferenceLabel(home.ctx, 5), "    5 First Five");
}

}  // namespace
}  // namespace brax
