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
}

// The reader's and the program's own files, the import's journal and the pack's work files among
// them, and programs, in any case; the configuration by the name the shared state gives it.
TEST(PacketNamesTest, ReservedNames) {
  const struct {
    const char* name;
    bool reserved;
  } cases[] = {
      {"DATABASE.DAT", true}, {"import.$$$", true},  {"PACK.$$$", true},    {"lastread.da$", true},
      {"Api.$$$", true},      {"MY.CFG", true},      {"SETUP.exe", true},   {"x.Sh", true},
      {"NEWS", false},        {"IMPORT.TXT", false}, {"MY.CFG.OLD", false}, {"BATCH", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsReservedFileName(c.name, "MY.CFG"), c.reserved);
  }
}

}  // namespace
}  // namespace brax
