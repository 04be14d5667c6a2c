// What a run tells its user besides the screen: each problem as one line on standard error, and a
// summary on standard output, one line a packet, a base or a folder. The modes add to it through
// the calls below; it is printed once at exit, after the terminal is restored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace brax {

struct Context;

class RunReport {
 public:
  // A problem line, without the "braxmoor: " put in front when printed; a repeated line is kept
  // once.
  void AddProblem(std::string text);
  void AddSummary(std::string line);
  // The run's date and time ("YYYY-MM-DD HH:MM"), put before every summary line.
  void SetStamp(std::string stamp) { stamp_ = std::move(stamp); }
  // The summary on `out`, then the problems on `err`.
  void Print(std::FILE* out, std::FILE* err) const;

  const std::vector<std::string>& problems() const { return problems_; }
  const std::vector<std::string>& summary() const { return summary_; }

  // The packet being taken in, and whether it was already passed over.
  std::string packet;
  bool packet_passed_over = false;
  std::string packet_note;  // what the summary line of the packet adds before its fate

 private:
  std::vector<std::string> problems_;
  std::vector<std::string> summary_;
  std::string stamp_;
};

// What one packet gave the base.
struct PacketFigures {
  int32_t stored = 0;
  int32_t personal = 0;
  int32_t conferences = 0;  // conferences that got at least one message
  std::string board;        // the name and id of the board, from the packet's control file
  std::string base_id;      // the base's board id, when the packet's is another
  std::vector<std::string> notes;  // further words on the packet: messages passed over, ...
  std::string fate;         // "renamed to X.!WK", "deleted" or "kept"
};

// What one pack did.
struct PackFigures {
  bool packed = false;  // the new base was put in place
  int32_t kept = 0;
  int32_t removed = 0;
  int64_t messages_before = 0, messages_after = 0;  // bytes of MESSAGES.DAT
  int64_t indexes_before = 0, indexes_after = 0;    // bytes of the *.NDX files
};

void ReportProblem(Context& ctx, std::string text);

// Starts the record of a packet found by the search.
void ReportPacketFound(Context& ctx, std::string_view packet_path);
// The packet is passed over: a problem line and its summary line. Only the first reason given
// for a packet counts, so a step that knows the cause can report before the general one.
void ReportPacketPassedOver(Context& ctx, std::string_view packet_path, std::string_view reason);
bool PacketPassedOver(const Context& ctx);
// Something the user should know of a packet that is stored all the same: a problem line, and
// a note in its summary line.
void ReportPacketNote(Context& ctx, std::string_view note);
void ReportPacketImported(Context& ctx, const PacketFigures& figures);

void ReportPack(Context& ctx, const PackFigures& figures);
// One folder of the purge: its display name and what became of it.
void ReportFolder(Context& ctx, std::string_view display_name, std::string_view outcome);

// A name from a packet or a file as text fit for a terminal: control characters become '?',
// those of the second set too (bytes 0x80-0x9F outside UTF-8, or U+0080-U+009F in it), which a
// terminal may take as the start of a control sequence.
std::string PrintableName(std::string_view name);
// A text with the control characters below 0x20 and DEL made '?', other bytes kept as they are.
std::string WithoutControlCharacters(std::string_view text);
// A DOS-style name as the host path it stands for (as given when its drive is not mapped).
std::string PrintablePath(std::string_view dos_name);
// For a DOS name on a drive without a mapping, what to do about it (": drive C: has no mapping;
// set BRAXMOOR_DRIVE_C"); "" otherwise.
std::string DriveMappingNote(std::string_view dos_name);
// A text of the reader's code page as UTF-8 for the terminal, trailing blanks removed.
std::string PrintableText(std::string_view cp437_text);

}  // namespace brax
