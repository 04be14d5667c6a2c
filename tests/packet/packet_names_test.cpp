// Which names from a packet may name a file on this side.
#include "packet/packet_names.h"

#include <gtest/gtest.h>

#include <string>

namespace brax {
namespace {

TEST(PacketNamesTest, PlainNames) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"NEWS", true},  {"HELLO.TXT", true}, {"", false},     {".", false},
      {"..", false},   {"a/b", false},      {"a\\b", false}, {"C:X", false},
      {"x..y", false}, {"*.TXT", false},    {"A?", false},   {"A\tB", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainFileName(c.name), c.plain);
  }
  // A name no directory entry can hold would only fail when it is put in place.
  EXPECT_TRUE(IsPlainFileName(std::string(255, 'L')));
  EXPECT_FALSE(IsPlainFileName(std::string(256, 'L')));
}

// DOS opens the device whatever the extension; longer names and other digits are files.
TEST(PacketNamesTest, DeviceNames) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"CON", true},   {"nul.txt", true},  {"Aux.", true},   {"PRN", true},
      {"LPT1", true},  {"com9.zip", true}, {"CLOCK$", true}, {"CONSOLE", false},
      {"LPT0", false}, {"COM10", false},   {"XCON", false},  {"NEWS.CON", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDeviceName(c.name), c.device);
    EXPECT_EQ(IsReservedFileName(c.name, "MY.CFG"), c.device);
  }
}

// The reader's and the program's own files, the import's journal and the pack's work files among
// them, index files (a bulletin line naming the packet's own index would take it before its
// messages are read), and programs, in any case; the configuration by the name the shared state
// gives it.
TEST(PacketNamesTest, ReservedNames) {
  const struct {
    const char* name;
    bool reserved;
  } cases[] = {
      {"DATABASE.DAT", true}, {"import.$$$", true},  {"PACK.$$$", true},    {"lastread.da$", true},
      {"Api.$$$", true},      {"MY.CFG", true},      {"SETUP.exe", true},   {"x.Sh", true},
      {"000.NDX", true},      {"personal.ndx", true}, {"BLT.Ndx", true},    {"NDX", false},
      {"NEWS", false},        {"IMPORT.TXT", false}, {"MY.CFG.OLD", false}, {"BATCH", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsReservedFileName(c.name, "MY.CFG"), c.reserved);
  }
}

}  // namespace
}  // namespace brax
