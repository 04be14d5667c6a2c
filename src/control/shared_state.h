// The reader's settings for this program, loaded from "API.$$$".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brax {

// The oldest shared state file the program takes; an older one is ignored.
constexpr int kLowestSharedStateVersion = 200;

struct SharedState {
  static constexpr int kMaxInteger = 370;
  static constexpr int kMaxLong = 10;
  static constexpr int kMaxString = 200;
  static constexpr int kMaxSwitch = 61;

  std::array<int16_t, kMaxInteger + 1> integers{};
  std::array<int32_t, kMaxLong + 1> longs{};
  std::array<std::string, kMaxString + 1> strings{};
  std::array<int16_t, kMaxSwitch + 1> switches{};  // index 0 unused; switch values 1-61

  int16_t& integer(int i) { return integers.at(i); }
  int32_t& long_value(int i) { return longs.at(i); }
  std::string& string(int i) { return strings.at(i); }
  int16_t& switch_value(int i) { return switches.at(i); }
};

// Slots with a role in the program.
enum ApiInteger : int {
  kApiEdition = 0,
  kApiMessageCount = 1,
  kApiDoorNumber = 18,
  kApiControlLine9 = 20,
  kApiSortedLastIndex = 22,
  kApiUserNameCount = 23,
  kApiServiceFile = 69,
  kApiServiceCount = 70,
  kApiPacketTotal = 78,
  kApiImportLock = 98,
  kApiDayFirst = 119,
  kApiBitmapLength = 180,
  kApiBitmapMemory = 181,
  kApiPackLock = 189,
  kApiTableMemory = 306,
  kApiBaseListFile = 307,
  kApiPacketControlFile = 308,
  kApiHighestConference = 309,
  kApiResidentInterrupt = 336,
};
enum ApiLong : int { kApiBitmapStart = 3 };
enum ApiString : int {
  kApiAttachDir = 2,
  kApiProgramDir = 5,
  kApiBbsName = 10,
  kApiSettingsDir = 14,
  kApiWorkDir = 15,
  kApiFolderDir = 18,
  kApiConfigDir = 27,
  kApiHomeDir = 28,
  kApiBoardName = 30,
  kApiBoardPhone = 31,
  kApiSysop = 32,
  kApiBoardId = 33,
  kApiPacketDate = 34,
  kApiPacketTime = 35,
  kApiUserName = 36,
  kApiWelcomeFile = 40,
  kApiNewsFile = 41,
  kApiGoodbyeFile = 42,
  kApiPacketMessages = 50,
  kApiBaseDir = 117,
  kApiConfigName = 136,
};
// The user's names are API strings 36 to 49 at most (the name of the control file's line 7 and up
// to 13 further names): the slots after them name files and directories, which a packet must
// never choose.
constexpr int kMaxUserNames = kApiPacketMessages - kApiUserName;

enum SwitchValue : int {
  kSwitchSetupOnNewBase = 1,
  kSwitchColour = 4,
  kSwitchShortAlert = 5,
  kSwitchTypeOver = 34,
  kSwitchResidentCx = 41,
};

// Fills `state` from the file; false when it is missing, unreadable or older than version 200.
// Counts past the arrays are read as far as the arrays go; a short file leaves the rest zero.
bool LoadSharedState(std::string_view dos_name, SharedState& state);

}  // namespace brax
