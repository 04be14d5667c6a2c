/*
 * Gathers what a run reports outside the screen into a RunReport: problem lines, kept once each,
 * and summary lines, with Print writing the summary to one stream and then the problems to
 * another. The packet calls share the report's packet, packet_passed_over and packet_note fields.
 * ReportPacketFound resets them for each packet, ReportPacketPassedOver and ReportPacketNote add
 * to them, and ReportPacketImported folds the note into the packet's summary line. The
 * printable-name helpers make packet and file names fit to show on a terminal.
 */
#include "control/run_report.h"

#include <algorithm>

#include "control/context.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/host.h"

namespace brax {

namespace {

// Flushes once after all lines, so each stream's block is complete before the next stream is
// written.
void PrintLines(std::FILE* stream, const std::vector<std::string>& lines,
                const std::string& prefix) {
  for (const std::string& line : lines) {
    std::fprintf(stream, "%s%s\n", prefix.c_str(), line.c_str());
  }
  std::fflush(stream);
}

// Only a count of exactly 1 takes the singular: 0 gives "0 messages", 1 gives "1 message".
std::string Plural(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// A linear search keeps the first copy of a line in its first place; later duplicates are dropped.
void RunReport::AddProblem(std::string text) {
  if (std::find(problems_.begin(), problems_.end(), text) == problems_.end()) {
    problems_.push_back(std::move(text));
  }
}

void RunReport::AddSummary(std::string line) { summary_.push_back(std::move(line)); }

void RunReport::Print(std::FILE* out, std::FILE* err) const {
  // The stamp and its separating blank are added only when a stamp was set.
  PrintLines(out, summary_, stamp_.empty() ? std::string() : stamp_ + " ");
  PrintLines(err, problems_, "braxmoor: ");
}

void ReportProblem(Context& ctx, std::string text) { ctx.report.AddProblem(std::move(text)); }

void ReportPacketFound(Context& ctx, std::string_view packet_path) {
  // Clearing the flag and the note here keeps a previous packet's state out of this packet's
  // summary line.
  ctx.report.packet = PrintableName(packet_path);
  ctx.report.packet_passed_over = false;
  ctx.report.packet_note.clear();
}

void ReportPacketPassedOver(Context& ctx, std::string_view packet_path, std::string_view reason) {
  RunReport& report = ctx.report;
  const std::string name = PrintableName(packet_path);
  // A second reason for the same packet is ignored, but a different name starts over, so each
  // packet gets one problem line and one summary line.
  if (report.packet == name && report.packet_passed_over) return;
  report.packet = name;
  report.packet_passed_over = true;
  report.AddProblem("packet " + name + " passed over: " + std::string(reason));
  report.AddSummary("packet " + name + ": passed over (" + std::string(reason) + "); kept");
}

bool PacketPassedOver(const Context& ctx) { return ctx.report.packet_passed_over; }

void ReportPacketNote(Context& ctx, std::string_view note) {
  RunReport& report = ctx.report;
  report.AddProblem("packet " + report.packet + ": " + std::string(note));
  // The trailing "; " lets ReportPacketImported append the note straight before the packet's fate.
  report.packet_note += std::string(note) + "; ";
}

void ReportPacketImported(Context& ctx, const PacketFigures& f) {
  // With board "B" and no base id this gives "packet P: from B; 1 message stored, 0 personal, 2
  // conferences; " plus the notes, the packet note and the fate.
  std::string line = "packet " + ctx.report.packet + ": ";
  if (!f.board.empty()) {
    line += "from " + f.board;
    if (!f.base_id.empty()) line += ", not the base's board " + f.base_id;
    line += "; ";
  }
  line += Plural(f.stored, "message", "messages") + " stored, " + std::to_string(f.personal) +
          " personal, " + Plural(f.conferences, "conference", "conferences") + "; ";
  for (const std::string& note : f.notes) line += note + "; ";
  line += ctx.report.packet_note + f.fate;
  ctx.report.AddSummary(std::move(line));
}

void ReportPack(Context& ctx, const PackFigures& f) {
  std::string line = "pack " + PrintableName(ctx.options.pack_name) + ": ";
  if (!f.packed) {
    line += "not packed, the base is as it was";
  } else {
    line += Plural(f.kept, "message", "messages") + " kept, " + std::to_string(f.removed) +
            " removed; MESSAGES.DAT " + std::to_string(f.messages_before) + " -> " +
            std::to_string(f.messages_after) + " bytes, index files " +
            std::to_string(f.indexes_before) + " -> " + std::to_string(f.indexes_after) + " bytes";
  }
  ctx.report.AddSummary(std::move(line));
}

void ReportFolder(Context& ctx, std::string_view display_name, std::string_view outcome) {
  ctx.report.AddSummary("folder " + PrintableText(display_name) + ": " + std::string(outcome));
}

std::string WithoutControlCharacters(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

std::string PrintableName(std::string_view name) {
  // Bytes below 0x20 and DEL are replaced first, so the loop below only has to handle bytes from
  // 0x80 up.
  const std::string text = WithoutControlCharacters(name);
  std::string out;
  out.reserve(text.size());
  auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = byte(i);
    // A whole UTF-8 sequence stays, unless it is U+0080-U+009F (C2 80 to C2 9F).
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    // A lead byte above F4, or a sequence cut off by the end of the text, is handled as a single
    // byte.
    size_t whole = length > 1 && c <= 0xF4 && i + length <= text.size() ? length : 1;
    for (size_t k = 1; k < whole; ++k) {
      // Any byte in the sequence that is not of the form 10xxxxxx makes the lead byte stand alone.
      if ((byte(i + k) & 0xC0) != 0x80) whole = 1;
    }
    if (whole > 1) {
      if (c == 0xC2 && byte(i + 1) <= 0x9F) {
        // The two bytes C2 85 together become a single '?'.
        out += '?';
      } else {
        out.append(text, i, whole);
      }
      i += whole;
      continue;
    }
    // Outside UTF-8, bytes 0x80-0x9F are the second set of control characters themselves.
    out += c >= 0x80 && c <= 0x9F ? '?' : text[i];
    ++i;
  }
  return out;
}

std::string PrintablePath(std::string_view dos_name) {
  const std::string host = AbsoluteHostPath(dos_name);
  // When the name has no host path, the DOS name itself is shown.
  return PrintableName(host.empty() ? dos_name : host);
}

std::string DriveMappingNote(std::string_view dos_name) {
  const std::string var = UnmappedDriveVariable(dos_name);
  if (var.empty()) return std::string();
  // The last character of the variable's name is taken as the drive letter, as in BRAXMOOR_DRIVE_C
  // giving "C".
  return std::string(": drive ") + var.back() + ": has no mapping; set " + var;
}

std::string PrintableText(std::string_view cp437_text) {
  std::string_view text = cp437_text;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return Cp437ToUtf8(std::string(text));
}

}  // namespace brax
