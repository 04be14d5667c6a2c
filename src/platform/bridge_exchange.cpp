/*
 * Encodes and decodes the files exchanged with the DOS side of the bridge: a CR LF text request, a
 * status record, and a screen frame of cells, cursor and tones. Words are little-endian, and the
 * status and screen records start with four-byte magic strings. Bridge files are named "BX", six
 * hex digits, a dot and an extension. ReplaceBridgeFile writes under a second name and renames
 * over the first, so a reader of the final name sees whole files only.
 */
#include "platform/bridge_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace brax {

namespace {

constexpr std::string_view kRequestMagic = "BXRQ 1";
constexpr std::string_view kStatusMagic = "BXST";
constexpr std::string_view kScreenMagic = "BXSC";
// Magic (4), heartbeat word (2), state (1), exit code (1) and reason length (1).
constexpr size_t kStatusHeaderSize = 9;
// The request id is six uppercase hex digits.
constexpr size_t kIdLength = 6;

// Low byte first.
void PutWord(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

uint16_t GetWord(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

uint8_t GetByte(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// A control character other than a tab (where `tab_allowed`).
bool HoldsControl(std::string_view text, bool tab_allowed) {
  return std::any_of(text.begin(), text.end(), [&](char c) {
    return static_cast<uint8_t>(c) < 0x20 && !(tab_allowed && c == '\t');
  });
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "X:\" and a directory without "." or ".." components, as INT 21h AH=47h gives it.
bool IsDosDirectory(std::string_view dir) {
  // At least "X:\"; "C:\" alone, the root, passes with no components to check.
  if (dir.size() < 3 || dir[1] != ':' || dir[2] != '\\') return false;
  char drive = dir[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  size_t at = 3;
  while (at < dir.size()) {
    // Either slash separates components.
    size_t end = std::min(dir.find_first_of("\\/", at), dir.size());
    std::string_view part = dir.substr(at, end - at);
    // An empty component is allowed only at the end: "C:\MAIL\" passes, while "C:\\MAIL" fails on
    // its empty first component.
    if (part == "." || part == ".." || (part.empty() && end < dir.size())) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

bool ParseBridgeRequest(std::string_view bytes, BridgeRequest* request, std::string* reason) {
  // The size is checked before any parsing.
  if (bytes.size() > kBridgeRequestLimit) {
    *reason = "the request is larger than " + std::to_string(kBridgeRequestLimit) + " bytes";
    return false;
  }
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    // Each line, the last included, must end in CR LF; a bare LF, an empty line or text after the
    // final LF is refused.
    if (end == std::string_view::npos || end == at || bytes[end - 1] != '\r') {
      *reason =
          "line " + std::to_string(lines.size() + 1) + " of the request does not end in CR LF";
      return false;
    }
    // The line without its CR.
    lines.push_back(bytes.substr(at, end - 1 - at));
    at = end + 1;
  }
  if (lines.empty() || lines[0] != kRequestMagic) {
    *reason = "the request does not begin with the line " + std::string(kRequestMagic);
    return false;
  }
  if (lines.size() < 2 || lines[1].substr(0, 4) != "DIR ") {
    *reason = "the request has no DIR line";
    return false;
  }
  // "TAIL" alone is accepted and gives an empty tail.
  if (lines.size() < 3 || (lines[2] != "TAIL" && lines[2].substr(0, 5) != "TAIL ")) {
    *reason = "the request has no TAIL line";
    return false;
  }
  if (lines.size() > 3) {
    *reason = "the request has lines after its TAIL line";
    return false;
  }
  std::string_view dir = lines[1].substr(4);
  // "TAIL" or "TAIL " with nothing after gives an empty tail.
  std::string_view tail = lines[2].size() > 5 ? lines[2].substr(5) : std::string_view();
  // Tabs are allowed in the tail only; the DIR test runs again just to choose the word for the
  // message.
  if (HoldsControl(dir, false) || HoldsControl(tail, true)) {
    *reason = std::string("the ") + (HoldsControl(dir, false) ? "DIR" : "TAIL") +
              " line of the request holds a control character";
    return false;
  }
  if (!IsDosDirectory(dir)) {
    *reason = "DIR " + std::string(dir) + " is not a drive and directory such as C:\\MAIL";
    return false;
  }
  // Clearing bit 0x20 upper-cases the drive letter: 'c' (0x63) becomes 'C' (0x43).
  request->drive = static_cast<char>(dir[0] & ~0x20);
  request->directory = dir;
  request->tail = tail;
  return true;
}

std::string EncodeBridgeRequest(std::string_view directory, std::string_view tail) {
  return std::string(kRequestMagic) + "\r\nDIR " + std::string(directory) + "\r\nTAIL " +
         std::string(tail) + "\r\n";
}

bool SplitBridgeName(std::string_view name, std::string* id, std::string* extension) {
  // Twelve characters: "BX", six digits, the dot at index 8 and a three-character extension, as in
  // "BX00A1F3.SCR".
  if (name.size() != 2 + kIdLength + 4 || name.substr(0, 2) != "BX" || name[8] != '.') {
    return false;
  }
  std::string_view digits = name.substr(2, kIdLength);
  // Only uppercase hex digits pass IsHexDigit, so "bx00a1f3" style ids are refused.
  if (!std::all_of(digits.begin(), digits.end(), IsHexDigit)) return false;
  *id = digits;
  *extension = name.substr(9);
  return true;
}

std::string BridgeFileName(std::string_view id, std::string_view extension) {
  return "BX" + std::string(id) + "." + std::string(extension);
}

std::string EncodeBridgeStatus(const BridgeStatus& status) {
  std::string out(kStatusMagic);
  PutWord(&out, status.heartbeat);
  out.push_back(static_cast<char>(status.state));
  out.push_back(static_cast<char>(status.exit_code));
  // The reason is cut so its length fits the length byte.
  std::string_view reason = std::string_view(status.reason).substr(0, kBridgeReasonLimit);
  out.push_back(static_cast<char>(reason.size()));
  out += reason;
  return out;
}

bool ParseBridgeStatus(std::string_view bytes, BridgeStatus* status) {
  if (bytes.size() < kStatusHeaderSize || bytes.substr(0, 4) != kStatusMagic) return false;
  size_t length = GetByte(bytes, 8);
  // The record must be exactly the header plus the stated reason length, no more and no less.
  if (bytes.size() != kStatusHeaderSize + length) return false;
  status->heartbeat = GetWord(bytes, 4);
  status->state = static_cast<BridgeState>(GetByte(bytes, 6));
  status->exit_code = GetByte(bytes, 7);
  status->reason = bytes.substr(kStatusHeaderSize);
  return true;
}

std::string EncodeBridgeScreen(const BridgeScreen& frame) {
  const CursorState& cursor = frame.screen.cursor;
  std::string out(kScreenMagic);
  PutWord(&out, frame.frame);
  // Rows and columns are 1-based in the cursor state and sent 0-based, clamped to the screen.
  out.push_back(static_cast<char>(std::clamp(cursor.row - 1, 0, kScreenRows - 1)));
  out.push_back(static_cast<char>(std::clamp(cursor.column - 1, 0, kScreenColumns - 1)));
  out.push_back(static_cast<char>(std::clamp(cursor.start_line, 0, 31)));
  out.push_back(static_cast<char>(std::clamp(cursor.end_line, 0, 31)));
  // A cursor whose start line is below its end line is sent as hidden.
  out.push_back(cursor.visible && cursor.start_line <= cursor.end_line ? 1 : 0);
  // At most kBridgeToneLimit tones go out, and the loop below takes the newest ones from the end.
  size_t tones = std::min(frame.tones.size(), kBridgeToneLimit);
  out.push_back(static_cast<char>(tones));
  PutWord(&out, frame.last_tone_serial);
  PutWord(&out, frame.key_waits);
  out.reserve(kBridgeScreenHeaderSize + kBridgeCellsSize + 4 * tones);
  for (const auto& row : frame.screen.cells) {
    for (const Cell& cell : row) {
      out.push_back(static_cast<char>(cell.ch));
      out.push_back(static_cast<char>(cell.attr));
    }
  }
  for (size_t i = frame.tones.size() - tones; i < frame.tones.size(); ++i) {
    PutWord(&out, frame.tones[i].hz);
    PutWord(&out, frame.tones[i].ticks);
  }
  return out;
}

bool ParseBridgeScreen(std::string_view bytes, BridgeScreen* frame) {
  constexpr size_t kFixed = kBridgeScreenHeaderSize + kBridgeCellsSize;
  if (bytes.size() < kFixed || bytes.substr(0, 4) != kScreenMagic) return false;
  size_t tones = GetByte(bytes, 11);
  // The tone count byte fixes the exact record size: four bytes per tone after the cells.
  if (tones > kBridgeToneLimit || bytes.size() != kFixed + 4 * tones) return false;
  frame->frame = GetWord(bytes, 4);
  CursorState& cursor = frame->screen.cursor;
  // Stored 0-based, turned back to 1-based.
  cursor.row = GetByte(bytes, 6) + 1;
  cursor.column = GetByte(bytes, 7) + 1;
  cursor.start_line = GetByte(bytes, 8);
  cursor.end_line = GetByte(bytes, 9);
  cursor.visible = GetByte(bytes, 10) != 0;
  frame->last_tone_serial = GetWord(bytes, 12);
  frame->key_waits = GetWord(bytes, 14);
  size_t at = kBridgeScreenHeaderSize;
  for (auto& row : frame->screen.cells) {
    for (Cell& cell : row) {
      cell.ch = GetByte(bytes, at++);
      cell.attr = GetByte(bytes, at++);
    }
  }
  frame->tones.clear();
  for (size_t i = 0; i < tones; ++i, at += 4) {
    frame->tones.push_back({GetWord(bytes, at), GetWord(bytes, at + 2)});
  }
  return true;
}

bool ReplaceBridgeFile(const std::string& host_dir, std::string_view id, std::string_view final_ext,
                       std::string_view next_ext, std::string_view bytes) {
  std::string next = host_dir + "/" + BridgeFileName(id, next_ext);
  // O_NOFOLLOW refuses a symbolic link at the temporary name; O_TRUNC drops any leftover from an
  // earlier write.
  int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried; a zero or failed write ends the loop short, which the size
    // check below catches.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool written = ::close(fd) == 0 && done == bytes.size();
  std::string target = host_dir + "/" + BridgeFileName(id, final_ext);
  // The rename replaces the final file in one step, so a reader sees the previous frame or the new
  // one, never a partial write.
  if (written && std::rename(next.c_str(), target.c_str()) == 0) return true;
  ::unlink(next.c_str());
  return false;
}

}  // namespace brax
