// unpack_packet: unpacks a packet with the program's own unpacker, as an import does when the
// configured archiver cannot run here (for the import benchmark).
//
//   unpack_packet PACKET DIR   prints what was left out, if anything; exit 1 when something was
#include <cstdint>
#include <cstdio>
#include <string>

#include "packet/archive.h"
#include "packet/builtin_unpacker.h"
#include "platform/dos_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: unpack_packet PACKET DIR\n");
    return 2;
  }
  uint8_t head[5] = {};
  uint32_t got = 0;
  brax::DosFile packet;
  if (packet.Open(argv[1], brax::FileAccess::kRead) != brax::kDosOk) return 2;
  packet.Read(head, sizeof head, &got);
  packet.Close();
  const std::string problem = brax::UnpackWithoutArchiver(brax::DetectArchiveType(head, got),
                                                          argv[1], std::string(argv[2]) + "/")
                                  .problem;
  if (!problem.empty()) std::fprintf(stderr, "unpack_packet: %s\n", problem.c_str());
  return problem.empty() ? 0 : 1;
}
