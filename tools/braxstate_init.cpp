#include "braxstate_init.h"

#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "braxstate_description.h"
#include "control/run_report.h"
#include "control/text.h"
#include "packet/archive.h"
#include "packet/builtin_unpacker.h"
#include "packet/control_file.h"
#include "packet/packet_names.h"
#include "platform/dos_file.h"
#include "platform/host.h"

namespace braxstate {

namespace {

namespace fs = std::filesystem;

constexpr int kArchiverBase = 1791;  // offset of the field of type 1
constexpr const char* kConfigName = "READER.CFG";
constexpr const char* kDosProgram = "BRAXMOOR.EXE";

struct Unpacker {
  const char* program;
  const char* command;  // %1 the packet, %2 the work directory, both quoted by braxmoor
};

// Unpack commands by archive type, the first whose program is installed wins. Each extracts
// into the work directory; /NOCLS runs it quietly. lha (lhasa or jlha) takes the directory as
// w=, so a packet path relative to the current directory still holds; f: no question, i: no
// directories.
const std::vector<Unpacker> kUnpackers[kArchiverTypes] = {
    {{"unzip", "unzip -o -qq %1 -d %2 /NOCLS"},
     {"7z", "7z e -y -o%2 %1 /NOCLS"},
     {"bsdtar", "bsdtar -x -f %1 -C %2 /NOCLS"}},
    {{"nomarch", "cd %2 && nomarch %1 /NOCLS"},
     {"arc", "cd %2 && arc x %1 /NOCLS"},
     {"unar", "unar -q -f -D -o %2 %1 /NOCLS"}},
    {{"arj", "arj e -y %1 %2 /NOCLS"},
     {"7z", "7z e -y -o%2 %1 /NOCLS"},
     {"unar", "unar -q -f -D -o %2 %1 /NOCLS"}},
    {{"lha", "lha -xifw=%2 %1 /NOCLS"},
     {"lhasa", "lhasa -xifw=%2 %1 /NOCLS"},
     {"7z", "7z e -y -o%2 %1 /NOCLS"},
     {"bsdtar", "bsdtar -x -f %1 -C %2 /NOCLS"},
     {"unar", "unar -q -f -D -o %2 %1 /NOCLS"}},
    {{"zoo", "cd %2 && zoo -extract %1 /NOCLS"}, {"unar", "unar -q -f -D -o %2 %1 /NOCLS"}},
};
const char* const kTypeNames[kArchiverTypes] = {"ZIP", "ARC", "ARJ", "LHA", "ZOO"};

// The directory of this program.
fs::path ProgramDirectory() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

// BRAXTXT and BRAXMOOR.HLP: beside the program in a build directory, or in the installed share
// directory.
fs::path FindDataDirectory(std::string& looked) {
  fs::path program = ProgramDirectory();
  for (fs::path dir : {program, (program / ".." / "share" / "braxmoor").lexically_normal()}) {
    std::error_code ec;
    if (fs::is_regular_file(dir / "BRAXTXT", ec) && fs::is_regular_file(dir / "BRAXMOOR.HLP", ec)) {
      return dir;
    }
    looked += (looked.empty() ? "" : " and ") + dir.string();
  }
  return fs::path();
}

// "c:\mail" -> "C:\MAIL\"; empty when it is no drive and absolute directory.
std::string DosDirectory(const std::string& text) {
  if (text.size() < 3 || !std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':' ||
      text[2] != '\\') {
    return std::string();
  }
  std::string dir;
  for (char c : text) dir += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (dir.back() != '\\') dir += '\\';
  if (dir.find("\\\\") != std::string::npos || dir.find("\\.") != std::string::npos ||
      dir.find('/') != std::string::npos) {
    return std::string();
  }
  return dir;
}

// The host directory of drive X: when the home's host path ends in the DOS path's directories
// ("/home/me/dos/MAIL" and "C:\MAIL\" give "/home/me/dos"); empty when it does not.
fs::path DriveRoot(const fs::path& home, const std::string& dos_dir) {
  std::vector<std::string> parts;
  for (size_t at = 3; at < dos_dir.size();) {
    size_t end = dos_dir.find('\\', at);
    parts.push_back(dos_dir.substr(at, end - at));
    at = end + 1;
  }
  fs::path root = home;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    std::string name = root.filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != *part) return fs::path();
    root = root.parent_path();
  }
  return root;
}

// The unpack command init sets for archive type `type` (1-5), or null when no program for it is
// installed.
const Unpacker* InstalledUnpacker(int type) {
  for (const Unpacker& u : kUnpackers[type - 1]) {
    if (!brax::FindProgramOnPath(u.program).empty()) return &u;
  }
  return nullptr;
}

// Runs an unpack command of the table with the packet and the directory put in, quietly.
void RunUnpacker(const Unpacker& unpacker, const fs::path& packet, const fs::path& dir) {
  std::string command = unpacker.command;
  const std::string quiet = " /NOCLS";
  if (size_t at = command.find(quiet); at != std::string::npos) command.erase(at, quiet.size());
  for (const auto& [stand_in, value] :
       {std::pair<std::string, fs::path>{"%1", packet}, {"%2", dir}}) {
    if (size_t at = command.find(stand_in); at != std::string::npos) {
      command.replace(at, stand_in.size(), brax::ShellQuote(value.string()));
    }
  }
  (void)std::system((command + " </dev/null >/dev/null 2>&1").c_str());
}

// The control file among the unpacked files, its name in any case.
fs::path FindControlFile(const fs::path& dir) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file(ec) &&
        brax::EqualsNoCase(entry.path().filename().string(), "CONTROL.DAT")) {
      return entry.path();
    }
  }
  return {};
}

// The board a packet comes from, out of its control file: unpacked by the program's own
// unpacking, or else by the unpack command init sets for its type, into a directory of its
// own that is removed afterwards. False, with the reason on standard error, when there is none.
bool BoardOfPacket(const std::string& packet_text, brax::ControlFileBoard& board) {
  std::error_code ec;
  const fs::path packet = fs::absolute(packet_text, ec);
  uint8_t head[5] = {};
  std::ifstream in(packet, std::ios::binary);
  if (!fs::is_regular_file(packet, ec) || !in) {
    std::cerr << "braxstate: cannot read the packet " << packet_text << "\n";
    return false;
  }
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const int type = brax::DetectArchiveType(head, static_cast<size_t>(in.gcount()));
  if (type == 0) {
    std::cerr << "braxstate: " << packet_text
              << " is not a packet: not an archive of a known type (ZIP, ARC, ARJ, LHA, ZOO)\n";
    return false;
  }
  std::string pattern = (fs::temp_directory_path(ec) / "braxstate.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "braxstate: cannot make a directory to unpack " << packet_text << " in\n";
    return false;
  }
  const fs::path dir = pattern;
  brax::UnpackWithoutArchiver(type, packet.string(), dir.string());
  fs::path control = FindControlFile(dir);
  const Unpacker* unpacker = InstalledUnpacker(type);
  if (control.empty() && unpacker != nullptr) {
    RunUnpacker(*unpacker, packet, dir);
    control = FindControlFile(dir);
  }
  // Its lines are read whole: one made to exhaust the memory is not read.
  const std::string oversized = brax::OversizedTextFile(dir.string() + "/");
  brax::DosFile file;
  const bool found = !control.empty() && oversized.empty() &&
                     file.Open(control.string(), brax::FileAccess::kRead) == brax::kDosOk;
  if (found) board = brax::ReadControlFileBoard(file);
  file.Close();
  fs::remove_all(dir, ec);
  if (!oversized.empty()) {
    std::cerr << "braxstate: " << packet_text << " is not a packet: " << oversized << "\n";
    return false;
  }
  if (!found) {
    std::cerr << "braxstate: " << packet_text << " holds no control file CONTROL.DAT"
              << (unpacker ? "" : " that could be unpacked here") << "\n";
    return false;
  }
  board.id = brax::TrimRight(board.id);
  board.name = brax::TrimRight(board.name);
  return true;
}

}  // namespace

bool IsShortName(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

void SetArchiverField(std::string& config, int type, const std::string& command) {
  size_t offset = kArchiverBase + kArchiverWidth * static_cast<size_t>(type - 1);
  if (config.size() < offset + kArchiverWidth) config.resize(offset + kArchiverWidth, '\0');
  std::string field = command;
  field.resize(kArchiverWidth, '\0');
  config.replace(offset, kArchiverWidth, field);
}

namespace {

// The board id and the name for string 10 from --board and --from; false with the reason told.
bool ChooseBoard(const InitChoice& choice, std::string& board, std::string& board_name) {
  board = choice.board.empty() ? "MAIN" : choice.board;
  board_name = board;
  if (!choice.packet.empty()) {
    brax::ControlFileBoard from;
    if (!BoardOfPacket(choice.packet, from)) return false;
    if (!choice.board.empty() && choice.board != from.id) {
      std::cerr << "braxstate: the packet's board id is \"" << brax::PrintableName(from.id)
                << "\"; --board " << choice.board << " is used, and imports of its packets will "
                << "say that they come from another board\n";
    } else if (!IsShortName(from.id)) {
      std::cerr << "braxstate: the board id \"" << brax::PrintableName(from.id)
                << "\" of line 5 of the packet's CONTROL.DAT is not 1 to 8 letters, digits, '_' or "
                   "'-'; give the home another with --board ID\n";
      return false;
    }
    board = choice.board.empty() ? from.id : choice.board;
    if (!from.name.empty()) board_name = from.name;
  }
  if (!IsShortName(board)) {
    std::cerr << "braxstate: the board id \"" << board
              << "\" must be 1 to 8 letters, digits, '_' or '-'\n";
    return false;
  }
  // DOS opens the device, never the directory BBS\CON\.
  if (brax::IsDeviceName(board)) {
    std::cerr << "braxstate: the board id \"" << board
              << "\" is the name of a DOS device, which the reader cannot use for a directory; "
                 "give the home another with --board ID\n";
    return false;
  }
  return true;
}

// The bridge's user unit as installed beside this program.
constexpr char kBridgeUnit[] = "lib/systemd/user/braxmoor-bridge.service";

// This program's install prefix when the bridge's unit lies under it and systemd's user manager
// does not look there by itself (any prefix but /usr and /usr/local, such as ~/.local); empty
// otherwise.
fs::path PrefixOutsideSystemdSearch() {
  const fs::path prefix = ProgramDirectory().parent_path();
  if (prefix.empty() || prefix == "/usr" || prefix == "/usr/local") return fs::path();
  std::error_code ec;
  return fs::is_regular_file(prefix / kBridgeUnit, ec) ? prefix : fs::path();
}

// How to start the bridge and use the home from the reader in DOSBox.
void PrintBridgeSteps(const fs::path& home, const std::string& dos, const std::string& board,
                      const std::string& run) {
  const char drive = dos[0];
  fs::path root = DriveRoot(home, dos);
  std::string root_text =
      root.empty() ? "(the host directory of drive " + std::string(1, drive) + ":)" : root.string();
  std::string variable = std::string("BRAXMOOR_DRIVE_") + drive;
  std::cout << "Every directory in API.$$$ is a DOS path (" << dos << "...). Try next:\n"
            << "  the bridge in a terminal:\n"
            << "    " << variable << "=" << root_text << " " << run << " --bridge " << home.string()
            << "\n"
            << "  or as a user service: ~/.config/braxmoor/bridge.env holding\n"
            << "    BRAXMOOR_BRIDGE_DIRS=" << home.string() << "\n"
            << "    " << variable << "=" << root_text << "\n"
            << "  then:";
  const fs::path prefix = PrefixOutsideSystemdSearch();
  if (!prefix.empty()) {
    std::cout << " systemctl --user link " << (prefix / kBridgeUnit).string() << "\n"
              << "        (once: systemd does not look for user units under " << prefix.string()
              << ")\n"
              << "       ";
  }
  std::cout << " systemctl --user enable --now braxmoor-bridge\n"
            << "  in DOSBox, with drive " << drive << ": mounted from " << root_text << ":\n"
            << "    " << drive << ":\n"
            << "    CD " << dos.substr(2, dos.size() > 3 ? dos.size() - 3 : 1) << "\n"
            << "    BRAXMOOR /IMPORT " << dos << "INBOX\\*.QWK\n"
            << "    BRAXMOOR /PACK " << board << "\n";
}

}  // namespace

int InitHome(const std::string& dir_text, const InitChoice& choice) {
  const std::string dos = choice.dos.empty() ? std::string() : DosDirectory(choice.dos);
  if (!choice.dos.empty() && dos.empty()) {
    std::cerr << "braxstate: --dos needs the DOS drive and directory of DIR, such as C:\\MAIL\n";
    return 1;
  }
  if (dir_text.empty()) {
    std::cerr << "braxstate: init needs a directory\n";
    return 1;
  }
  std::error_code ec;
  fs::path home = fs::absolute(dir_text, ec).lexically_normal();
  if (!home.has_filename()) home = home.parent_path();  // "dir/" and "dir/."
  std::vector<fs::path> files = {home / "API.$$$", home / "BRAXTXT", home / "BRAXMOOR.HLP",
                                 home / kConfigName, home / "folders" / "FOLDERS.DAT"};
  if (!dos.empty()) files.push_back(home / kDosProgram);
  if (fs::exists(home, ec) && !fs::is_directory(home, ec)) {
    std::cerr << "braxstate: " << home.string() << " exists and is not a directory\n";
    return 1;
  }
  for (const fs::path& file : files) {
    if (fs::exists(fs::symlink_status(file, ec))) {
      std::cerr << "braxstate: " << file.string()
                << " already exists; init does not overwrite a home\n";
      return 1;
    }
  }
  // Only now the packet is unpacked: a home refused costs no unpacking.
  std::string board, board_name;
  if (!ChooseBoard(choice, board, board_name)) return 1;
  const fs::path settings = home / "BBS" / board;
  const fs::path base = settings / "DATABASE";
  std::string looked;
  fs::path data = FindDataDirectory(looked);
  if (data.empty()) {
    std::cerr << "braxstate: BRAXTXT and BRAXMOOR.HLP are in neither " << looked << "\n";
    return 1;
  }

  for (const char* sub : {"work", "attach", "folders", "inbox"})
    fs::create_directories(home / sub, ec);
  fs::create_directories(base, ec);
  if (ec) {
    std::cerr << "braxstate: cannot make " << base.string() << ": " << ec.message() << "\n";
    return 1;
  }
  auto slash = [](const fs::path& p) { return p.string() + "/"; };
  // A directory of the home as the shared state names it: a host path, or with --dos the DOS
  // path that the reader and braxmoor, started through the bridge, both see.
  auto place = [&](const std::string& relative) {
    if (dos.empty()) return slash(relative.empty() ? home : home / relative);
    std::string name = dos + relative;
    for (char& c : name) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    return relative.empty() ? name : name + "\\";
  };
  const std::string settings_dir = "BBS/" + board;

  StateImage image;
  image.version = kLowestVersion;
  image.integers = {{0, 0}, {23, 0}, {98, 0}, {119, 0}, {189, 0}, {336, 0}};
  image.switches = {{1, 0}, {4, -1}, {5, 0}, {34, -1}, {41, 0}};
  image.strings = {
      {2, place("attach")},      {5, place("")},      {10, board_name},
      {14, place(settings_dir)}, {15, place("work")}, {18, place("folders")},
      {27, place("")},           {28, place("")},     {117, place(settings_dir + "/DATABASE")},
      {136, kConfigName}};
  std::string error;
  std::string state = BuildImage(image, error);

  std::string config;
  std::string unpackers;
  std::string missing;
  for (int t = 0; t < kArchiverTypes; ++t) {
    const Unpacker* found = nullptr;
    for (const Unpacker& u : kUnpackers[t]) {
      if (!found && !brax::FindProgramOnPath(u.program).empty()) found = &u;
    }
    if (found) {
      SetArchiverField(config, t + 1, found->command);
      unpackers += std::string(unpackers.empty() ? "" : ", ") + kTypeNames[t] + " (" +
                   std::to_string(t + 1) + ") " + found->program;
    } else {
      missing += std::string(missing.empty() ? "" : ", ") + kTypeNames[t];
    }
  }
  config.resize(kArchiverBase + kArchiverWidth * kArchiverTypes, '\0');  // all five fields

  std::string folders(50, '\0');  // the folder list's header: no folders
  std::string texts, help_text;
  ReadWhole((data / "BRAXTXT").string(), texts);
  ReadWhole((data / "BRAXMOOR.HLP").string(), help_text);
  if (!WriteWhole(files[1].string(), texts) || !WriteWhole(files[2].string(), help_text) ||
      !WriteWhole(files[3].string(), config) || !WriteWhole(files[4].string(), folders) ||
      !WriteWhole(files[0].string(), state)) {
    return 1;
  }
  // The DOS program lies beside BRAXTXT once built or installed; a home without it still works
  // from a Linux terminal.
  std::string dos_program;
  if (!dos.empty()) {
    if (fs::is_regular_file(data / kDosProgram, ec)) {
      fs::copy_file(data / kDosProgram, home / kDosProgram, ec);
      if (ec) {
        std::cerr << "braxstate: cannot copy " << (data / kDosProgram).string() << ": "
                  << ec.message() << "\n";
        return 1;
      }
      dos_program = "  " + std::string(kDosProgram) +
                    "       the DOS program the reader starts; it hands each run to the bridge\n";
    } else {
      dos_program = "  (no " + std::string(kDosProgram) + " in " + data.string() +
                    ": build it, or copy it here by hand)\n";
    }
  }

  fs::path braxmoor = ProgramDirectory() / "braxmoor";
  std::string run = fs::is_regular_file(braxmoor, ec) ? braxmoor.string() : "braxmoor";
  std::string h = slash(home);
  std::cout << "Made a reader home for board " << board << " in " << h << "\n";
  if (!choice.packet.empty()) {
    std::cout << "  from the CONTROL.DAT of " << choice.packet << ": "
              << (choice.board.empty() ? "board id " + board + " (line 5), " : "")
              << "board name \"" << brax::PrintableText(board_name) << "\" (line 1, string 10)\n";
  }
  std::cout << "  API.$$$            shared state; run braxmoor in this directory\n"
            << "  BRAXTXT            message texts (program directory, string 5)\n"
            << "  BRAXMOOR.HLP       help of the set-up editor (F1)\n"
            << "  " << kConfigName
            << "         unpack commands: " << (unpackers.empty() ? "none" : unpackers) << "\n";
  if (!missing.empty()) {
    std::cout << "                     no unpacker installed for " << missing
              << " (set one with braxstate archiver)\n";
  }
  std::cout << "  inbox/             put packets here\n"
            << "  work/              work directory: packets are unpacked here (string 15)\n"
            << "  attach/            attachments (string 2)\n"
            << "  folders/           folder list FOLDERS.DAT, no folders yet (string 18)\n"
            << "  BBS/" << board << "/DATABASE/\n"
            << "                     the message base (string 117); BBS/" << board
            << "/ holds its settings\n"
            << "                     DATABASE.DAT (string 14), made by the first import\n";
  if (!dos.empty()) {
    std::cout << dos_program;
    PrintBridgeSteps(home, dos, board, run);
    return 0;
  }
  std::cout << "Try next:\n";
  // The packet the board was read from is the first to import.
  if (!choice.packet.empty()) {
    std::cout << "  cp '" << fs::absolute(choice.packet).lexically_normal().string() << "' '" << h
              << "inbox/'\n";
  }
  std::cout << "  cd " << h << "\n"
            << "  " << run << " /IMPORT '" << h << "inbox/*.QWK'\n"
            << "  " << run << " /PACK " << board << "\n"
            << "  " << run << " /SETUP\n"
            << "  " << run << " /FOLDERS\n";
  return 0;
}

}  // namespace braxstate
