/*
 * Decides which names read from packets and folder lists may become file names on this side.
 * IsPlainFileName checks a name's form. IsDeviceName, IsWorkFileName and IsReservedFileName each
 * reject a class of names the reader must not be given. IsReservedFileName combines the last two
 * with the fixed list of the program's own files, the configuration file's name, and the index and
 * program extensions. Every comparison except the work-file test ignores case.
 */
#include "packet/packet_names.h"

#include "control/text.h"
#include "platform/dos_path.h"

namespace brax {

namespace {

// The files of the settings, program and home directories, and the ones beside the message base.
constexpr std::string_view kOwnFiles[] = {
    "API.$$$",      "BRAXTXT",      "BRAXMOOR",     "BRAXMOOR.HLP", "BRAXMOOR.LOG", "BRAXSTATE",
    "DATABASE.DAT", "SERVICES.LST", "SERVICES.DAT", "MAGAZINE.DAT", "CONTROL.DAT",  "CONTROL.ALT",
    "CONTROL.$$$",  "MESSAGES.DAT", "MESSAGES.$$$", "NAMES.DAT",    "IMPORT",       "NEWFILES.DAT",
    "LASTREAD.DAT", "BOOKMARK.DAT", "PERSONAL.NDX", "ATTACHED.LST", "FOLDERS.DAT",  "TEMP.$$$",
    "PACK.$$$",     "IMPORT.$$$",   "LASTREAD.DA$"};
// A name whose extension after its last dot is one of these is refused as a program or script.
constexpr std::string_view kProgramExtensions[] = {"EXE", "COM", "BAT", "CMD", "SH"};
// Index files: the base's, and the packet's own, which its messages are read through.
constexpr std::string_view kIndexExtension = "NDX";
// Compared only against the stem, so "NUL.TXT" matches as well as "NUL".
constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
// The numbered devices: COM1-COM9 and LPT1-LPT9.
constexpr std::string_view kNumberedDevices[] = {"COM", "LPT"};
// The longest name a directory entry of the host holds (NAME_MAX).
constexpr size_t kLongestFileName = 255;

}  // namespace

// Checks length first, then the whole-string patterns, then each character.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kLongestFileName) return false;
  // Rejects ".." anywhere, not only as a whole component, so "A..B" is refused too.
  if (name.find("..") != std::string_view::npos) return false;
  // A name made of dots alone, such as "." or "...", has no character other than '.'.
  if (name.find_first_not_of('.') == std::string_view::npos) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    // Control characters and DEL.
    if (c < 0x20 || c == 0x7F) return false;
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
  }
  return true;
}

bool IsDeviceName(std::string_view name) {
  // The stem ends at the first dot: "CON.A.B" gives "CON", and a name without a dot is its own
  // stem.
  const std::string_view stem = name.substr(0, name.find('.'));
  for (std::string_view device : kDevices) {
    if (EqualsNoCase(stem, device)) return true;
  }
  for (std::string_view device : kNumberedDevices) {
    // Exactly one digit after the prefix, 1 to 9: "LPT1" and "com9.txt" match, while "COM0" and
    // "COM10" do not.
    if (stem.size() == device.size() + 1 && EqualsNoCase(stem.substr(0, device.size()), device) &&
        stem.back() >= '1' && stem.back() <= '9') {
      return true;
    }
  }
  return false;
}

bool IsWorkFileName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // Only the text after the last dot counts, so "A.B.$$$" matches, and a name without a dot never
  // does.
  return dot != std::string_view::npos && name.substr(dot + 1) == "$$$";
}

bool IsReservedFileName(std::string_view name, std::string_view config_name) {
  for (std::string_view own : kOwnFiles) {
    if (EqualsNoCase(name, own)) return true;
  }
  const std::string config_file = FileNamePart(config_name);
  // The configuration name may carry a directory; only its file part, with trailing blanks cut, is
  // compared.
  if (!config_file.empty() && EqualsNoCase(name, TrimRightView(config_file))) return true;
  if (IsWorkFileName(name) || IsDeviceName(name)) return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The extension is what follows the last dot, so "X.NDX" is reserved but "X.NDX.TXT" is not.
  if (EqualsNoCase(name.substr(dot + 1), kIndexExtension)) return true;
  for (std::string_view extension : kProgramExtensions) {
    if (EqualsNoCase(name.substr(dot + 1), extension)) return true;
  }
  return false;
}

}  // namespace brax
