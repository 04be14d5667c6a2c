#include "packet/disposal.h"

#include <string>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/file_state.h"

namespace brax {

namespace {

constexpr int kRenameTries = 101;
// The longest name a directory entry of the host holds (NAME_MAX).
constexpr size_t kLongestFileName = 255;
constexpr size_t kWorkedExtensionLength = 3;

// Try 0 is "!WK"; try k names k - 1 in the last characters: !W0 to !W9, then !10 to !99.
std::string WorkedExtension(int k) {
  if (k == 0) return "!WK";
  std::string digits = std::to_string(k - 1);
  std::string extension = "!WK";
  extension.replace(extension.size() - digits.size(), digits.size(), digits);
  return extension;
}

// The name's part before its first "."; cut, never inside a character of several bytes, when
// the worked name would not fit in a directory entry (the packet would stay, imported again by
// every run).
std::string WorkedStem(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  const size_t room = kLongestFileName - 1 - kWorkedExtensionLength;
  if (stem.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + ".";
}

}  // namespace

PacketFate FateOfPacket(const Context& ctx) {
  const CurrentPacket& packet = ctx.packet;
  if (packet.messages_taken == 0) return PacketFate::kKeep;
  if (ctx.options.kill_packets) return PacketFate::kDelete;
  if (!packet.rename_allowed || HasWorkedName(packet.path)) {
    return PacketFate::kKeep;
  }
  return PacketFate::kRename;
}

bool HasWorkedName(std::string_view packet_path) {
  return FileNamePart(packet_path).find(".!") != std::string::npos;
}

int DisposeOfPacket(Context& ctx) {
  return DisposeOfPacketFile(ctx.packet.path, FateOfPacket(ctx), &ctx.packet.renamed_to);
}

int DisposeOfPacketFile(const std::string& path, PacketFate fate, std::string* renamed_to) {
  // The one file, never a pattern: a packet may be named "*.QWK" on this host. Once it is gone
  // (deleted or renamed before) there is nothing left to do.
  if (fate == PacketFate::kKeep || !StateOfFile(path).exists) return kDosOk;
  if (fate == PacketFate::kDelete) return DeleteFile(path);

  // The stem ends at the first "." of the file name itself; a name without one gets a dot.
  const std::string stem = DirectoryPart(path) + WorkedStem(FileNamePart(path));
  for (int k = 0; k < kRenameTries; ++k) {
    const std::string candidate = stem + WorkedExtension(k);
    if (FileExists(candidate, kAttrAnyFile | kAttrDirectory)) continue;
    const int status = RenameFile(path, candidate);
    if (status == kDosOk && renamed_to != nullptr) *renamed_to = FileNamePart(candidate);
    return status;
  }
  return kDosOk;  // every name is taken: the packet keeps its own
}

}  // namespace brax
