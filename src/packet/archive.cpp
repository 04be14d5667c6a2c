#include "packet/archive.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "control/command_line.h"
#include "control/final_report.h"
#include "control/message_text.h"
#include "control/run_report.h"
#include "control/text.h"
#include "packet/builtin_unpacker.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/host.h"
#include "screen/toolkit.h"

namespace brax {

namespace {

constexpr int64_t kCommandFieldBase = 1741;
constexpr const char* kArchiveTypeNames[] = {"", "ZIP", "ARC/PAK", "ARJ", "LHA/LZH", "ZOO"};
constexpr int kCommandFieldWidth = 50;
constexpr size_t kEchoWidth = 74;
constexpr int kFirstFatalStatus = 2;

// Option words of the runner: flags, words taking a value, and the word that ends the command.
constexpr const char* kFlagWords[] = {"/CGA",    "/EGA",   "/VGA",     "/CURSOR_ON", "/CURSOR_OFF",
                                      "/CLS",    "/NOCLS", "/NS",      "/SS",        "/NULL",
                                      "/NONULL", "/PAUSE", "/SCRNSAVE"};
constexpr const char* kValueWords[] = {"/API",  "/EXPORT", "/FONT",    "/IN", "/OUT",
                                       "/LIST", "/MACRO",  "/MSGTEXT", "/RAM"};
constexpr std::string_view kQuietWord = "/NOCLS";
constexpr std::string_view kTailWord = "/DISPLAY";

// Stand-ins for the packet path and the target directory: no blank, "/", "@" or "%", so no
// option word, placeholder or marker can match inside them or take them apart.
constexpr std::string_view kPacketStandIn = "\x02PACKET\x03";
constexpr std::string_view kTargetStandIn = "\x02TARGET\x03";

using Substitutions = std::vector<std::pair<std::string, std::string>>;

// A packet the program may unpack by itself when the user's command cannot run here.
struct OwnUnpack {
  int type = 0;
  std::string_view packet_path;
  std::string_view target_dir;
};

// What the program's own unpacking left out goes to the run log and to standard error; a
// packet left with nothing unpacked is then reported as passed over as well.
void NoteUnpackProblem(Context& ctx, std::string_view packet_path, std::string_view reason) {
  AppendRunLogNote(ctx, FileNamePart(packet_path) + ": " + std::string(reason));
  ctx.report.AddProblem("packet " + PrintableName(packet_path) + ": " + std::string(reason));
}

// Puts each stand-in's text in, verbatim (no pattern matching on what is inserted).
std::string PutInStandIns(std::string command, const Substitutions& substitutions) {
  for (const auto& [stand_in, text] : substitutions) {
    size_t at = 0;
    while ((at = command.find(stand_in, at)) != std::string::npos) {
      command.replace(at, stand_in.size(), text);
      at += text.size();
    }
  }
  return command;
}

// Why an archiver's end means its files cannot be trusted whole; empty when they can. Status 1
// is a warning for the common archivers; 2 and above is a fatal error.
std::string ArchiverFailure(const CommandStatus& status) {
  if (!status.started) return "";
  if (status.signal != 0) {
    return "the archiver was stopped by signal " + std::to_string(status.signal);
  }
  if (status.exit_status >= kFirstFatalStatus) {
    return "the archiver failed (exit status " + std::to_string(status.exit_status) + ")";
  }
  return "";
}

// Runs the command; for an unpack, returns why it failed part way (empty when it did not).
std::string RunWithStandIns(Context& ctx, std::string command, const Substitutions& substitutions,
                            const OwnUnpack* unpack = nullptr) {
  if (command.empty()) return "";
  command = ExpandPlaceholders(std::move(command), ctx.state);
  bool quiet = false;
  for (const char* word : kFlagWords) {
    bool found = ReplaceAll(command, word, "");
    if (word == kQuietWord && found) quiet = true;
  }
  for (const char* word : kValueWords) TakeSwitchValue(command, word, SlashValue::kNone);
  size_t tail = FindNoCase(command, kTailWord);
  if (tail != std::string::npos) command = TrimLeft(command.substr(0, tail));
  if (command.empty()) return "";
  // A DOS archiver the shell cannot start: the program unpacks the packet itself.
  const std::string_view word = FirstCommandWord(command);
  if (unpack != nullptr && !word.empty() && UsesDefaultCommandInterpreter() &&
      !CanRunCommandWord(word)) {
    const BuiltInUnpack result =
        UnpackWithoutArchiver(unpack->type, unpack->packet_path, unpack->target_dir,
                              &ctx.packet.changes());
    // A failed unpack fails the packet, whose report says why; a packet of which nothing came
    // in is passed over, and the note says why.
    const bool fails_packet =
        result.failed && FileExists(std::string(unpack->target_dir) + "*.*", kAttrAnyFile);
    if (!result.problem.empty() && !fails_packet) {
      NoteUnpackProblem(ctx, unpack->packet_path, result.problem);
    }
    return result.failed ? result.problem : "";
  }
  command = PutInStandIns(std::move(command), substitutions);

  TextBuffer& screen = ctx.screen();
  const CursorState saved_cursor = screen.cursor;
  const SavedRect saved = SaveRect(ctx, 1, 1, kScreenRows, kScreenColumns);
  std::string suffix;
  if (quiet) {
    suffix = ">NUL";
  } else {
    ClearScreen(ctx);
    PutText(ctx, "DOS: " + command.substr(0, kEchoWidth), 1, 1, kKeepAttr);
    PutText(ctx, std::string(kScreenColumns, '\xC4'), 2, 1, kKeepAttr);
    screen.cursor.row = 3;
    screen.cursor.column = 1;
    screen.cursor.visible = true;
  }
  ctx.console.Changed();
  ctx.console.SuspendForCommand();
  const CommandStatus status = RunCommandInterpreter(command + suffix);
  ctx.console.ResumeAfterCommand();
  screen.cursor = saved_cursor;
  RestoreRect(ctx, saved);
  ctx.console.Changed();
  return unpack != nullptr ? ArchiverFailure(status) : "";
}

}  // namespace

int DetectArchiveType(const uint8_t* bytes, size_t length) {
  if (length >= 1 && bytes[0] == 0x50) return 1;
  if (length >= 1 && bytes[0] == 0x1A) return 2;
  if (length >= 1 && bytes[0] == 0x60) return 3;
  if (length >= 5 && std::memcmp(bytes + 2, "-lh", 3) == 0) return 4;
  if (length >= 3 && std::memcmp(bytes, "ZOO", 3) == 0) return 5;
  return 0;
}

std::string UnpackPacket(Context& ctx, std::string_view packet_path, std::string_view target_dir) {
  if (!FileExists(packet_path)) return "";
  uint8_t head[5] = {};
  uint32_t got = 0;
  {
    DosFile packet;
    if (packet.Open(packet_path, FileAccess::kRead) != kDosOk) return "";
    packet.Read(head, sizeof head, &got);
  }
  const int type = DetectArchiveType(head, got);
  if (type == 0) {
    ReportPacketPassedOver(ctx, packet_path,
                           got == 0 ? "it is empty (0 bytes)" : "not an archive of a known type");
    return "";
  }

  char field[kCommandFieldWidth] = {};
  DosFile config;
  const std::string config_name =
      ctx.state.string(kApiConfigDir) + ctx.state.string(kApiConfigName);
  const bool config_open = config.Open(config_name, FileAccess::kRead) == kDosOk;
  if (config_open) {
    uint32_t done = 0;
    if (config.Seek(kCommandFieldBase + kCommandFieldWidth * type) != kDosOk ||
        config.Read(field, kCommandFieldWidth, &done) != kDosOk) {
      std::memset(field, 0, sizeof field);
    }
    config.Close();
  }
  std::string command = TrimRight(std::string_view(field, kCommandFieldWidth));
  if (command.empty()) {
    ReportPacketPassedOver(ctx, packet_path,
                           "no unpack command for its archive type " + std::to_string(type) + " (" +
                               kArchiveTypeNames[type] + ") in " + PrintablePath(config_name) +
                               (config_open ? "" : ", which cannot be opened"));
    return "";
  }

  // The paths go in as quoted host paths only after the runner has done its text work, so a
  // name holding shell syntax, an option word or a placeholder stays just a name.
  ReplaceAll(command, "%1", kPacketStandIn);
  ReplaceAll(command, "%2", kTargetStandIn);
  ReplaceAll(command, "%3", "");
  // Absolute: a command may change directory first (`cd %2 && nomarch %1`).
  const Substitutions substitutions = {
      {std::string(kPacketStandIn), ShellQuote(AbsoluteHostPath(packet_path))},
      {std::string(kTargetStandIn), ShellQuote(AbsoluteHostPath(target_dir))},
  };
  const OwnUnpack unpack{type, packet_path, target_dir};
  return RunWithStandIns(ctx, std::move(command), substitutions, &unpack);
}

void RunExternalProgram(Context& ctx, std::string command) {
  RunWithStandIns(ctx, std::move(command), {});
}

}  // namespace brax
