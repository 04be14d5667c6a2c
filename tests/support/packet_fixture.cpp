/*
 * Builds the files of QWK packets byte by byte and checks what an import leaves behind.
 * PacketWithIndexes lays messages out in MESSAGES.DAT from block 2 on and writes each conference's
 * index records pointing at the header blocks, while ControlFile and ReadBitmapTrailer make the
 * other parts; ZipPacketInto then packs the files with the system zip. ImportHome sets up a reader
 * home, writes its shared state and archiver setting through braxstate, and runs the program there
 * under a fixed clock. CheckBaseSequence and IndexBlocks read the resulting base files back.
 */
#include "support/packet_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brax::test {

namespace {

constexpr int kBlock = 128;

// Reads a 4-byte block number: byte 3 is a biased exponent, the rest a 24-bit mantissa with an
// implied top bit, and the top bit of byte 2 is the sign. An exponent byte of 130 with zero
// mantissa bytes gives 0x800000 >> 22 = 2. An exponent byte of 0 means 0, and one outside 129 to
// 152 gives -1.
int32_t MbfBlock(const unsigned char* p) {
  if (p[3] == 0) return 0;
  int e = p[3] - 129;
  if (e < 0 || e > 23) return -1;
  uint32_t mantissa = 0x800000u | (static_cast<uint32_t>(p[2] & 0x7F) << 16) |
                      (static_cast<uint32_t>(p[1]) << 8) | p[0];
  int32_t value = static_cast<int32_t>(mantissa >> (23 - e));
  return (p[2] & 0x80) ? -value : value;
}

// Reads a decimal field after any leading blanks, stopping at the first non-digit: " 12 " gives
// 12, and an all-blank or non-numeric field gives 0.
int32_t FieldNumber(const std::string& field) {
  size_t i = field.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  int32_t n = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') n = n * 10 + (field[i++] - '0');
  return n;
}

}  // namespace

std::string ControlFile(const FixtureControl& c) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  line(c.board);
  line("Anytown, XX");
  line("555-0100");
  line("Sysop Name");
  line("12345," + c.board_id);
  line(c.packet_date);
  line(c.user);
  line("MAIN");
  line("0");
  line(std::to_string(c.line10));
  line(std::to_string(static_cast<int>(c.conferences.size()) - 1));
  for (const auto& [number, name] : c.conferences) {
    line(std::to_string(number));
    line(name);
  }
  // Bulletin names follow the conference pairs, then a count of further names and the names;
  // `tail` goes on raw, with no line end added.
  for (const auto& b : c.bulletins) line(b);
  line(std::to_string(c.further_names.size()));
  for (const auto& n : c.further_names) line(n);
  return out + c.tail;
}

FixtureMessage PacketMessage(int conference, const std::string& number, int blocks,
                             const std::string& to) {
  FixtureMessage m = MakeMessage(number, blocks);
  m.conference = static_cast<int16_t>(conference);
  m.to = to;
  m.from = "Sender " + number;
  m.subject = "Subject " + number + " in " + std::to_string(conference);
  return m;
}

PacketFiles PacketWithIndexes(const std::vector<FixtureMessage>& messages,
                              std::vector<int32_t>* headers, const std::string& producer) {
  PacketFiles files;
  files["MESSAGES.DAT"] = MessageFile(messages, producer);
  // Block 1 holds the producer text, so the first header is block 2, and each message moves the
  // next header on by its whole blocks: messages of 2, 3 and 2 blocks get headers 2, 4 and 7.
  int32_t block = 2;
  for (const auto& m : messages) {
    std::string name = std::to_string(m.conference);
    // Index names are the conference number padded to three digits, so conference 1 goes to
    // "001.NDX". Records are appended in message order, and only the low byte of the conference
    // number is passed.
    if (name.size() < 3) name.insert(0, 3 - name.size(), '0');
    files[name + ".NDX"] += IndexRecord(block, static_cast<uint8_t>(m.conference & 0xFF));
    if (headers) headers->push_back(block);
    block += static_cast<int32_t>(MessageBlocks(m).size() / kBlock);
  }
  return files;
}

std::string ReadBitmapTrailer(int64_t packet_size, const std::string& bitmap, int highest,
                              int last_index) {
  // The start is 1-based, so it points one past the packet's last byte: a 1000-byte packet gives
  // 1001. The zero run grows with `highest` and `last_index`: 9 and 3 give 269 + 2 + 16 = 287
  // bytes.
  int32_t start = static_cast<int32_t>(packet_size + 1);  // 1-based position of the area
  std::string area(269 + (highest / 8 + 1) + (2 * last_index + 10), '\0');
  area += Le16(static_cast<int16_t>(bitmap.size()));
  area += bitmap;
  return area + "QMK" + Le32(start) + '\0';
}

std::string CheckBaseSequence(const std::string& data, std::vector<int32_t>* headers) {
  // The file must be whole blocks and hold at least block 1, so an empty file reports no producer
  // block and a file of block 1 alone is a valid empty sequence.
  if (data.size() % kBlock != 0) return "length " + std::to_string(data.size()) + " not whole";
  if (data.size() < kBlock) return "no producer block";
  const int64_t blocks = static_cast<int64_t>(data.size() / kBlock);
  int64_t b = 2;
  while (b <= blocks) {
    std::string header = data.substr((b - 1) * kBlock, kBlock);
    // Each header gives its block count in bytes 116 to 121 and its flag in byte 122. A count
    // below 2 stops the walk, and a blank field reads as 0, as does a message that would run past
    // the last block. The loop ends cleanly only when the counts land exactly one past the end.
    int32_t count = FieldNumber(header.substr(116, 6));
    auto flag = static_cast<unsigned char>(header[122]);
    if (count < 2) return "block " + std::to_string(b) + ": block count " + std::to_string(count);
    if (flag != 225 && flag != 226) return "block " + std::to_string(b) + ": active flag";
    if (b + count - 1 > blocks) return "block " + std::to_string(b) + ": runs past the end";
    if (headers) headers->push_back(static_cast<int32_t>(b));
    b += count;
  }
  return "";
}

std::vector<int32_t> IndexBlocks(const std::string& ndx) {
  std::vector<int32_t> out;
  // Records are 5 bytes and only the first four, the block number, are read; a trailing partial
  // record is ignored.
  for (size_t i = 0; i + 5 <= ndx.size(); i += 5) {
    out.push_back(MbfBlock(reinterpret_cast<const unsigned char*>(ndx.data() + i)));
  }
  return out;
}

ImportHome::ImportHome(const std::string& extra_state) {
  // Each path ends in "/" so file names can be appended directly. The base directory is only
  // named, with its parent made here. BRAXTXT is copied before the archiver and state are written.
  home = dir.MakeDir("home") + "/";
  work = dir.MakeDir("home/work") + "/";
  base = dir.At("home/bbs/TESTBBS") + "/";  // created by the import
  dir.MakeDir("home/bbs");
  settings = dir.MakeDir("home/settings") + "/";
  attach = dir.MakeDir("home/attach") + "/";
  inbox = dir.MakeDir("home/inbox") + "/";
  program = dir.MakeDir("home/program") + "/";
  WriteFileBytes(program + "BRAXTXT", ReadFileBytes(BuiltBraxtxt()));
  SetArchiver("unzip -o -qq %1 -d %2 /NOCLS");
  WriteState(extra_state);
}

void ImportHome::SetArchiver(const std::string& command, int type) const {
  // The command is passed as one shell word inside single quotes, so it must not itself contain a
  // single quote.
  RunResult r = RunShell(home, BraxstateBinary() + " archiver " + home + "READER.CFG " +
                                   std::to_string(type) + " '" + command + "'");
  if (r.exit_code != 0) ADD_FAILURE() << "braxstate archiver failed: " << r.output;
}

void ImportHome::WriteState(const std::string& extra_state) {
  // The defaults come first and `extra_state` is appended after them in the same description.
  std::string d = "version = 200\n";
  d += "string 2 = " + attach + "\n";
  d += "string 5 = " + program + "\n";
  d += "string 14 = " + settings + "\n";
  d += "string 15 = " + work + "\n";
  d += "string 27 = " + home + "\n";
  d += "string 28 = " + home + "\n";
  d += "string 117 = " + base + "\n";
  d += "string 136 = READER.CFG\n";
  d += "integer 98 = 0\n";
  d += "switch 4 = -1\n";
  WriteSharedState(home, d + extra_state);
}

PacketFiles SmallBoardPacket(const std::string& first_number, const std::string& board_id) {
  FixtureControl control;
  control.board_id = board_id;
  control.conferences = {{0, "Main Board"}, {1, "Chat"}};
  PacketFiles files = PacketWithIndexes(
      {PacketMessage(0, first_number, 2), PacketMessage(1, "20", 3), PacketMessage(0, "21", 2)});
  files["CONTROL.DAT"] = ControlFile(control);
  return files;
}

std::string ZipPacketInto(const TempDir& dir, const std::string& packet, const PacketFiles& files,
                          const std::vector<std::string>& read_only) {
  // The staging directory is named after the packet's file name, so packets with different names
  // do not mix their files.
  std::string stage =
      dir.MakeDir("stage-" + std::filesystem::path(packet).filename().string()) + "/";
  std::string list;
  for (const auto& [file, bytes] : files) {
    WriteFileBytes(stage + file, bytes);
    list += " '" + file + "'";
  }
  for (const auto& file : read_only) {
    // Write permission is removed from each named staged file before zipping, so the archive
    // stores it without write access.
    std::filesystem::permissions(stage + file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  RunShell(stage, "zip -q -X '" + packet + "'" + list);
  return packet;
}

std::string ImportHome::ZipPacket(const std::string& name, const PacketFiles& files,
                                  const std::vector<std::string>& read_only) const {
  return ZipPacketInto(dir, inbox + name, files, read_only);
}

RunResult ImportHome::Run(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) const {
  std::map<std::string, std::string> all = env;
  // emplace leaves in place any clock or screen log the caller already gave.
  all.emplace("BRAXMOOR_CLOCK", kFixtureClock);
  all.emplace("BRAXMOOR_SCREEN_LOG", screen_log());
  return RunBraxmoor(home, args, all);
}

std::string ImportHome::Base(const std::string& name) const {
  std::string path = base + name;
  // An empty file also reads as "", so a missing file and an empty one look the same.
  return std::filesystem::exists(path) ? ReadFileBytes(path) : "";
}

}  // namespace brax::test
