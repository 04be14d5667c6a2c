// Builders of whole QWK packets and of a reader home to import them into, for tests that run the
// real binary. Bytes are written directly, never through the code under test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/qwk_fixture.h"

namespace brax::test {

// A packet's "CONTROL.DAT".
struct FixtureControl {
  std::string board = "Test Board";
  std::string board_id = "TESTBBS";  // line 5, after the door number
  std::string user = "JOHN DOE";
  std::string packet_date = "12-01-26,10:00:00";
  int line10 = 0;  // 0: read marks in header byte 125; 1 or more: sequence numbers and bitmap
  std::vector<std::pair<int, std::string>> conferences;
  std::vector<std::string> further_names;
  std::vector<std::string> bulletins = {"WELCOME", "NEWS", "GOODBYE"};
  std::string tail;  // bytes after the bulletin and name lines
};
std::string ControlFile(const FixtureControl& control);

// A message of `conference` with a pattern text of `blocks - 1` blocks.
FixtureMessage PacketMessage(int conference, const std::string& number, int blocks,
                             const std::string& to = "ALL");

// The files of an unpacked packet, by name.
using PacketFiles = std::map<std::string, std::string>;

// MESSAGES.DAT of the messages and one "NNN.NDX" per conference in message order; the block
// numbers of each message's header are returned in `headers` when given.
PacketFiles PacketWithIndexes(const std::vector<FixtureMessage>& messages,
                              std::vector<int32_t>* headers = nullptr,
                              const std::string& producer = "Producer block of the test board");

// The read-bitmap area and the "QMK" trailer to append to a packet file of `packet_size` bytes,
// for the highest conference number `highest` and the sorted list's last index `last_index`.
std::string ReadBitmapTrailer(int64_t packet_size, const std::string& bitmap, int highest,
                              int last_index);

// Walks a base message file: block 1, then headers whose block counts tile the file exactly.
// Empty when it is a valid sequence; otherwise what is wrong. `headers` gets the header blocks.
std::string CheckBaseSequence(const std::string& messages_dat, std::vector<int32_t>* headers);
// The block numbers of an index file.
std::vector<int32_t> IndexBlocks(const std::string& ndx);

// A packet of three messages in conferences 0 and 1, numbered `first_number`, 20 and 21, with
// its control file, as the board `board_id` would send it.
PacketFiles SmallBoardPacket(const std::string& first_number = "1",
                             const std::string& board_id = "TESTBBS");

// Zips `files` with the real zip into the file `packet`, staged in a directory of `dir`. The
// files named in `read_only` are stored without write permission. Returns `packet`.
std::string ZipPacketInto(const TempDir& dir, const std::string& packet, const PacketFiles& files,
                          const std::vector<std::string>& read_only = {});

// A reader home in a temporary directory: program dir with BRAXTXT, work, base, settings,
// attachment and inbox directories, a reader configuration unpacking ZIP with `unzip`.
struct ImportHome {
  explicit ImportHome(const std::string& extra_state = "");
  TempDir dir;
  std::string home, work, base, settings, attach, inbox, program;
  // Writes API.$$$ again with the defaults and `extra_state` lines.
  void WriteState(const std::string& extra_state);
  // Sets the unpack command of archive `type` in the home's reader configuration.
  void SetArchiver(const std::string& command, int type = 1) const;
  // Zips `files` into inbox/`name` (ZipPacketInto); returns the packet's path.
  std::string ZipPacket(const std::string& name, const PacketFiles& files,
                        const std::vector<std::string>& read_only = {}) const;
  // Runs braxmoor in the home with `args`, a fixed clock and a screen log.
  RunResult Run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) const;
  std::string screen_log() const { return home + "screen.log"; }
  std::string Base(const std::string& name) const;  // bytes of a base file ("" when missing)
};

// The date the tests' clock gives, as the import writes it into headers and the import log.
constexpr const char* kFixtureClock = "2026-12-12 08:30:05";
constexpr const char* kFixtureDate = "12-12-2026";
// The run's date and time that begins every summary line under that clock, with its blank.
constexpr const char* kFixtureStamp = "2026-12-12 08:30 ";

}  // namespace brax::test
