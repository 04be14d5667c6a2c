/*
 * Builds what the end of a run shows and logs when a mode could not do its job.
 * ReportPacketNotStored turns a packet fault into a summary line and a final message cut to the
 * closing window. If an earlier packet failure's message is still waiting, it first logs and
 * reports that one, so only the latest is kept for exit. FinalReport runs afterwards: when a final
 * message is set, it appends the message to the run log in the home directory, draws the closing
 * window, sounds an alert and waits for a key. Each run log line holds the date, the time, the BBS
 * name cut to eight characters and the message, ended by CR LF.
 */
#include "control/final_report.h"

#include "control/run_report.h"
#include "control/text.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/host.h"
#include "screen/toolkit.h"

namespace brax {

namespace {

constexpr char kRunLogName[] = "BRAXMOOR.LOG";
constexpr int kBbsNameWidth = 8;
constexpr int kAlertHighHz = 2000;
constexpr int kAlertHighTicks = 2;
constexpr int kAlertLowHz = 500;
constexpr int kAlertLowTicks = 4;
constexpr int kAlertPairs = 5;
constexpr uint32_t kWaitTicks = 180;  // 10 seconds
constexpr int kNotStoredMessage = 43;
constexpr int kClosingTextWidth = 69;

// Appends one line to the run log; a log that cannot be written is passed over.
void AppendRunLog(const std::string& path, const std::string& line) {
  DosFile log;
  // OpenOrCreate followed by SeekToEnd keeps the earlier lines of the log; if either fails, the
  // line is dropped without a report.
  if (log.OpenOrCreate(path) != kDosOk) return;
  if (log.SeekToEnd() == kDosOk) log.Write(line.data(), static_cast<uint32_t>(line.size()));
  log.Close();
}

// The home directory is joined to the name as it stands, so it must end with a separator for the
// log to land inside it.
std::string RunLogPath(const Context& ctx) { return ctx.state.strings[kApiHomeDir] + kRunLogName; }

// The reason in a few words, naming the file whose change failed.
std::string FaultText(PacketFault fault, std::string_view file_name, std::string_view reason) {
  // Only the name part is shown, so a long directory does not crowd the reason out of the closing
  // window.
  const std::string file(FileNamePart(file_name));
  switch (fault) {
    case PacketFault::kDiskFull:
      return "disk full writing " + file;
    case PacketFault::kDeleteFailed:
      return "could not delete " + file;
    case PacketFault::kBaseFull:
      return "base full, pack it first";
    case PacketFault::kNoSpace:
      return "its messages overlap and need more space than the disk has";
    case PacketFault::kDisposalFailed:
      return "could not be renamed or deleted";
    case PacketFault::kUnpackFailed:
      // An unpack fault has no file of its own; the caller's reason text is used word for word.
      return std::string(reason);
    case PacketFault::kReadFailed:
      return "could not read " + file;
    case PacketFault::kWriteFailed:
    case PacketFault::kNone:
      break;
  }
  return "could not write " + file;
}

}  // namespace

void ReportPacketNotStored(Context& ctx, std::string_view packet_name, PacketFault fault,
                           std::string_view file_name, std::string_view reason) {
  // A second failure would overwrite the first one's final message, so the first goes to the log
  // and the problem list now.
  if (ctx.packet_failure_reported && !ctx.final_message.empty()) {
    AppendRunLogNote(ctx, ctx.final_message);
    ReportProblem(ctx, PrintableText(ctx.final_message));  // the last one is reported at exit
  }
  const std::string why = FaultText(fault, file_name, reason);
  ctx.report.AddSummary("packet " + PrintableName(packet_name) + ": not stored (" +
                        PrintableName(why) + "); kept");
  std::string what = std::string(FileNamePart(packet_name)) + ", " + why;
  std::string text = ctx.Msg(kNotStoredMessage, what);
  // If message 43 expands to nothing but blanks, a built-in English line carries the same packet
  // name and reason.
  if (TrimRight(text).empty()) text = "Packet not stored: " + what;
  // Within the closing window, whatever the names.
  ctx.final_message = TrimRight(FitText(text, kClosingTextWidth));
  // Marks the final message as a packet failure, so the next call logs it before replacing it.
  ctx.packet_failure_reported = true;
}

std::string RunLogLine(const DateTime& when, std::string_view bbs_name,
                       std::string_view final_message) {
  // A name a packet gave may be part of the message: the log is shown on terminals too.
  return FormatDate(when) + " " + FormatTime(when) + " " +
         WithoutControlCharacters(FitText(bbs_name, kBbsNameWidth)) + " " +
         WithoutControlCharacters(final_message) + "\r\n";
}

void AppendRunLogNote(Context& ctx, std::string_view text) {
  AppendRunLog(RunLogPath(ctx), RunLogLine(Now(), ctx.state.string(kApiBbsName), text));
}

void FinalReport(Context& ctx) {
  // With no final message there is neither a log line nor a closing window.
  if (ctx.final_message.empty()) return;
  AppendRunLogNote(ctx, ctx.final_message);

  DrawWindow(ctx, "", "", 1, 1, 25, 80, 32, 0x70, false);
  DrawProductHeading(ctx);
  // The message window covers rows 10 to 14 and columns 5 to 75 over a full-screen window; its
  // attribute is 0x4E on a colour display, 0x0F otherwise.
  DrawWindow(ctx, "", ctx.final_message, 10, 5, 14, 75, 32, ctx.ColourOr(0x4E, 0x0F), true);
  ctx.console.Changed();

  // With the short-alert switch set there is one high tone; otherwise five pairs of a high and a
  // low tone.
  if (ctx.state.switches[kSwitchShortAlert] != 0) {
    ctx.console.Tone(kAlertHighHz, kAlertHighTicks);
  } else {
    for (int i = 0; i < kAlertPairs; ++i) {
      ctx.console.Tone(kAlertHighHz, kAlertHighTicks);
      ctx.console.Tone(kAlertLowHz, kAlertLowTicks);
    }
  }
  // Returns at a key press or after at most 180 ticks, so an unattended run still ends.
  ctx.console.WaitKeyFor(kWaitTicks);
}

}  // namespace brax
