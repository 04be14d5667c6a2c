// braxstate: writes and dumps the shared state file API.$$$ from a text description, sets the
// archiver command fields of a reader configuration file, makes a whole reader home, lists and
// adds folders of a folder list, and shows or drops the journal of a stopped import.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "braxstate_description.h"
#include "braxstate_folders.h"
#include "braxstate_init.h"
#include "import/import_recovery.h"
#include "platform/dos_path.h"

namespace {

using namespace braxstate;

// Prints the whole help text to the given stream: main sends it to standard output with exit 0 for
// --help or -h, and to standard error with exit 2 for any command line it does not recognise.
void Usage(std::ostream& out) {
  out << "usage: braxstate init DIR [--board ID] [--from PACKET] [--dos X:\\DIR]\n"
         "       braxstate write [--any-version] DESCRIPTION|- OUTPUT\n"
         "       braxstate dump FILE\n"
         "       braxstate archiver CONFIG TYPE COMMAND\n"
         "       braxstate folder list LIST\n"
         "       braxstate folder add LIST NAME TITLE\n"
         "       braxstate journal show JOURNAL\n"
         "       braxstate journal drop [--force] JOURNAL\n"
         "\n"
         "A description has one slot a line, '#' starts a comment line:\n"
         "  version = 200\n"
         "  integer 98 = 0\n"
         "  long 3 = 4096\n"
         "  string 14 = /home/me/qwk/BBS/MAIN/\n"
         "  string 30 = \"quoted: \\\\ \\\" \\x0D\"\n"
         "  switch 4 = -1\n"
         "  count strings = 136     free 14 = 0     length 14 = -1\n"
         "A string takes everything after '= ' to the end of the line, blanks included;\n"
         "one in double quotes takes the escapes \\\\, \\\" and \\xHH.\n"
         "TYPE is the archive type 1-5 (ZIP, ARC, ARJ, LHA, ZOO); COMMAND is at most 50 "
         "bytes.\n"
         "LIST is a folder list FOLDERS.DAT; NAME is 1 to 8 letters or digits (the folder file\n"
         "NAME.FOL beside the list), TITLE at most 41 bytes.\n"
         "JOURNAL is the IMPORT.$$$ a stopped import left in the settings directory: show\n"
         "prints what it holds; drop removes a damaged one, so the next import goes on\n"
         "without it (--force: one that is whole too, which the next run would put right).\n";
}

// Shows what an import's journal holds, or removes it once the user has decided.
int Journal(const std::string& what, const std::string& path, bool force) {
  // A missing journal ends here with exit 1, before any attempt to describe it.
  if (!brax::FileExists(path)) {
    // Most often the path misses the directory the journal lies in.
    std::cerr << "braxstate: no journal " << path
              << ": a stopped import leaves IMPORT.$$$ in the settings directory (string 14 of "
                 "API.$$$; BBS/ID/ in a home that braxstate init made)\n";
    return 1;
  }
  std::string text;
  // The description is filled in whether or not the journal is whole; the result only says whether
  // it is.
  const bool whole = brax::DescribeImportJournal(path, &text);
  // Show prints even a damaged journal's description, but exits 1 so a script can tell a damaged
  // journal from a whole one.
  if (what == "show") {
    std::cout << text;
    return whole ? 0 : 1;
  }
  // A whole journal is what lets the next run put the base right; dropping it would leave the
  // stopped import's bytes in the base for good.
  if (whole && !force) {
    std::cerr << "braxstate: " << path
              << " is whole, not damaged: the next braxmoor run (/IMPORT, /PACK or /SETUP) "
                 "undoes or finishes its import by itself, so it is kept; drop it only when that "
                 "run says it cannot (braxstate journal drop --force JOURNAL)\n";
    return 1;
  }
  // The description gathered above is passed along and printed after a successful removal, so the
  // user still sees what was discarded.
  if (brax::DropImportJournal(path, &text) != brax::kDosOk) {
    std::cerr << "braxstate: cannot remove " << path << "\n";
    return 1;
  }
  std::cout << "removed " << path << "; it held:\n" << text;
  return 0;
}

// Steps run in order (parse, require a version, check its floor, build, write), and the first
// fault returns 1; a description of "-" is read from standard input.
int Write(const std::string& description, const std::string& output, bool any_version) {
  StateImage image;
  bool ok;
  if (description == "-") {
    ok = ParseDescription(std::cin, image, std::cerr);
  } else {
    std::ifstream in(description, std::ios::binary);
    if (!in) {
      std::cerr << "braxstate: cannot read " << description << "\n";
      return 1;
    }
    ok = ParseDescription(in, image, std::cerr);
  }
  if (!ok) return 1;
  // BuildImage would fall back to kLowestVersion, but the tool insists that the description name
  // its version itself.
  if (!image.version) {
    std::cerr << "braxstate: the description gives no version (braxmoor needs 200 or more)\n";
    return 1;
  }
  if (*image.version < kLowestVersion && !any_version) {
    std::cerr << "braxstate: version " << *image.version
              << " is below 200, and braxmoor ignores such a file (--any-version writes it)\n";
    return 1;
  }
  std::string error;
  std::string bytes = BuildImage(image, error);
  // BuildImage signals failure through a non-empty `error`, not through the returned bytes.
  if (!error.empty()) {
    std::cerr << "braxstate: " << error << "\n";
    return 1;
  }
  return WriteWhole(output, bytes) ? 0 : 1;
}

// The file is described before its version is checked, so a file below 200 is still printed in
// full but ends with exit 1.
int Dump(const std::string& file) {
  std::string bytes;
  if (!ReadWhole(file, bytes)) {
    std::cerr << "braxstate: cannot read " << file << "\n";
    return 1;
  }
  std::string error;
  std::optional<StateImage> image = ReadImage(bytes, error);
  if (!image) {
    std::cerr << "braxstate: " << file << " " << error << "\n";
    return 1;
  }
  DescribeImage(*image, std::cout);
  // ReadImage always sets the version from the header, so dereferencing it here cannot hit an
  // empty optional.
  if (*image->version < kLowestVersion) {
    std::cerr << "braxstate: " << file << " has version " << *image->version
              << "; braxmoor ignores a file below 200\n";
    return 1;
  }
  return 0;
}

// The type must be exactly one character from '1' up to the digit of kArchiverTypes, so "10" fails
// on its length; a bad type exits 2 like a usage error, a command that is too long exits 1.
int Archiver(const std::string& config, const std::string& type_text, const std::string& command) {
  if (type_text.size() != 1 || type_text[0] < '1' || type_text[0] > '0' + kArchiverTypes) {
    std::cerr << "braxstate: archive type must be 1 to " << kArchiverTypes << "\n";
    return 2;
  }
  if (command.size() > static_cast<size_t>(kArchiverWidth)) {
    std::cerr << "braxstate: the command is longer than " << kArchiverWidth << " bytes\n";
    return 1;
  }
  std::string bytes;
  ReadWhole(config, bytes);
  // The type digit becomes its number, e.g. '3' gives 3, and the whole configuration is written
  // back.
  SetArchiverField(bytes, type_text[0] - '0', command);
  return WriteWhole(config, bytes) ? 0 : 1;
}

}  // namespace

// Each verb is matched together with its exact argument count; anything that matches no form falls
// through to the usage text on standard error and exit 2.
int main(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "init" && argc >= 3) {
    InitChoice choice;
    // DIR must not begin with '-', so an option cannot be taken for the directory.
    bool ok = argv[2][0] != '-';
    // Options come in pairs from argv[3] on. Each may be given once, since its value must still be
    // empty, and must be followed by a non-empty value; an unknown option stops the loop. For
    // example, "init h --board A --board B" fails on the second --board.
    for (int i = 3; ok && i < argc; i += 2) {
      const std::string option = argv[i];
      std::string* value = option == "--board"  ? &choice.board
                           : option == "--from" ? &choice.packet
                           : option == "--dos"  ? &choice.dos
                                                : nullptr;
      ok = value != nullptr && i + 1 < argc && value->empty() && argv[i + 1][0] != '\0';
      if (ok) *value = argv[i + 1];
    }
    // A failed init matches none of the later forms, so it ends with the usage text and exit 2.
    if (ok) return InitHome(argv[2], choice);
  }
  if (verb == "write" && argc == 4) return Write(argv[2], argv[3], false);
  if (verb == "write" && argc == 5 && std::string(argv[2]) == "--any-version") {
    return Write(argv[3], argv[4], true);
  }
  if (verb == "dump" && argc == 3) return Dump(argv[2]);
  // --force is accepted only in the five-argument drop form; "journal show --force J" matches
  // nothing and gets the usage text.
  if (verb == "journal" && argc == 4 &&
      (std::string(argv[2]) == "show" || std::string(argv[2]) == "drop")) {
    return Journal(argv[2], argv[3], false);
  }
  if (verb == "journal" && argc == 5 && std::string(argv[2]) == "drop" &&
      std::string(argv[3]) == "--force") {
    return Journal(argv[2], argv[4], true);
  }
  if (verb == "archiver" && argc == 5) return Archiver(argv[2], argv[3], argv[4]);
  // The argc check keeps argv[2] from being read when only a verb was given.
  const std::string what = argc > 2 ? argv[2] : "";
  if (verb == "folder" && what == "list" && argc == 4) return ListFolders(argv[3]);
  if (verb == "folder" && what == "add" && argc == 6) return AddFolder(argv[3], argv[4], argv[5]);
  if (verb == "--help" || verb == "-h") {
    Usage(std::cout);
    return 0;
  }
  Usage(std::cerr);
  return 2;
}
