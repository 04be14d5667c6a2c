// The files through which the DOS program BRAXMOOR.EXE and `braxmoor --bridge` talk: request
// parsing, the status and screen records, and the names of a request's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace brax {

constexpr size_t kBridgeRequestLimit = 512;
constexpr size_t kBridgeReasonLimit = 200;
constexpr size_t kBridgeToneLimit = 8;
constexpr size_t kBridgeScreenHeaderSize = 16;
constexpr size_t kBridgeCellsSize = kScreenRows * kScreenColumns * 2;

// The extensions of a request's files.
constexpr char kBridgeWriting[] = "NEW";  // the DOS side writes the request
constexpr char kBridgeRequest[] = "REQ";  // the request is complete
constexpr char kBridgeClaimed[] = "RUN";  // the service took it
constexpr char kBridgeStatus[] = "STA";
constexpr char kBridgeStatusNext[] = "ST$";
constexpr char kBridgeScreen[] = "SCR";
constexpr char kBridgeScreenNext[] = "SC$";
constexpr char kBridgeKeys[] = "KEY";
constexpr char kBridgeCancel[] = "CAN";

enum class BridgeState : uint8_t {
  kQueued = 1,
  kRunning = 2,
  kEnded = 3,
  kRefused = 4,
  kCutOff = 5,
};

struct BridgeRequest {
  char drive = 'C';       // upper case
  std::string directory;  // "C:\MAIL", as the DOS side gave it
  std::string tail;       // the command tail
};

// Reads a request; false with the reason (for the DOS side) when it is damaged or too large.
bool ParseBridgeRequest(std::string_view bytes, BridgeRequest* request, std::string* reason);
// The request text the DOS side writes.
std::string EncodeBridgeRequest(std::string_view directory, std::string_view tail);

// "BX00012A.REQ" -> id "00012A", extension "REQ"; false for a name that is no request file.
bool SplitBridgeName(std::string_view name, std::string* id, std::string* extension);
std::string BridgeFileName(std::string_view id, std::string_view extension);

struct BridgeStatus {
  uint16_t heartbeat = 0;
  BridgeState state = BridgeState::kQueued;
  uint8_t exit_code = 0;
  std::string reason;  // cut to 200 bytes when encoded
};
std::string EncodeBridgeStatus(const BridgeStatus& status);
bool ParseBridgeStatus(std::string_view bytes, BridgeStatus* status);

struct BridgeTone {
  uint16_t hz = 0;  // 0 with 0 ticks: the bell
  uint16_t ticks = 0;
};

struct BridgeScreen {
  uint16_t frame = 0;
  TextBuffer screen;
  std::vector<BridgeTone> tones;  // the last ones, oldest first, at most 8
  uint16_t last_tone_serial = 0;  // serial of the last of `tones`; tones count from 1
  uint16_t key_waits = 0;         // waits for a key begun so far
};
std::string EncodeBridgeScreen(const BridgeScreen& screen);
bool ParseBridgeScreen(std::string_view bytes, BridgeScreen* screen);

// Writes `bytes` to DIR/BXid.`next_ext` and renames it onto DIR/BXid.`final_ext`, so a reader never
// sees a part-written file. False when either step fails.
bool ReplaceBridgeFile(const std::string& host_dir, std::string_view id, std::string_view final_ext,
                       std::string_view next_ext, std::string_view bytes);

}  // namespace brax
