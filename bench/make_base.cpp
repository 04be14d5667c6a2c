// make_base: writes a made-up message base or set of folders for the pack and folder benchmarks.
//
//   make_base base DIR --megabytes M [--seed S]     MESSAGES.DAT, NNN.NDX, PERSONAL.NDX,
//                                                   NAMES.DAT and DATABASE.DAT in DIR
//   make_base folders DIR --megabytes M [--seed S]  FOLDERS.DAT and 20 folder files in DIR
//
// About a third of the messages are to go: in a base, deleted ones, read ones (every conference
// removes read messages) and ones imported 72 days before 12-12-2026 (keep days 30); in folders,
// deleted ones and ones dated 01-01-26 (purged with /AGE 60 on 12-12-2026).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Messages, index entries and folder headers are all measured in 128-byte blocks; a message of
// m.blocks blocks takes exactly m.blocks * kBlock bytes.
constexpr int kBlock = 128;
constexpr int kConferences = 50;
constexpr int kFolders = 20;

// Cuts the text to width or pads it with blanks, so Field("ALL", 25) is "ALL" and 22 spaces and
// every header field keeps its fixed offset.
std::string Field(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string Le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(int32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}

// Encodes n as four bytes (mantissa low to high, then exponent t + 129) plus a zero fifth byte; n
// must be positive, since the scan for the top set bit needs one. For n = 3, t = 1, mantissa
// 0x400000, bytes 00 00 40 82 00.
std::string IndexRecord(int32_t n) {
  int t = 31;
  while (((static_cast<uint32_t>(n) >> t) & 1u) == 0) --t;
  uint32_t mantissa = t == 0 ? 0 : (static_cast<uint32_t>(n) & ((1u << t) - 1)) << (23 - t);
  std::string out{static_cast<char>(mantissa & 0xFF), static_cast<char>((mantissa >> 8) & 0xFF),
                  static_cast<char>((mantissa >> 16) & 0x7F), static_cast<char>(t + 129), 0};
  return out;
}

struct Message {
  int number;
  int conference;
  int blocks;
  uint8_t active;
  bool read;
  std::string date;         // MM-DD-YY
  std::string import_date;  // base only
  std::string to;
};

// The header fields add up to exactly 128 bytes (1+7+8+5+25+25+25+12+8+6+1+2+1+1+1), so the header
// is one block and the text fills the other m.blocks - 1.
std::string Blocks(const Message& m, std::mt19937& random) {
  std::string h;
  h += ' ';
  h += Field(std::to_string(m.number), 7);
  h += Field(m.date, 8);
  h += Field("10:00", 5);
  h += Field(m.to, 25);
  h += Field("SENDER " + std::to_string(m.number % 97), 25);
  h += Field("Subject of message " + std::to_string(m.number), 25);
  h += Field(m.import_date, 12);
  h += Field("", 8);
  h += Field(std::to_string(m.blocks), 6);
  h += static_cast<char>(m.active);
  h += Le16(m.conference);
  h += static_cast<char>(m.read ? 0x80 : 0);
  h += '\0';
  h += ' ';
  std::string text;
  text.reserve(static_cast<size_t>(m.blocks - 1) * kBlock);
  static const char kWords[] = "the quick brown fox jumps over the lazy dog ";
  // Every 72nd byte is 0xE3, which ends a line; the other bytes cycle through the words with a
  // random shift of 0 to 2. The generator is drawn once per text byte, so a seed fixes the whole
  // output.
  for (int i = 0; i < (m.blocks - 1) * kBlock; ++i) {
    text += (i % 72 == 71) ? '\xE3' : kWords[(i + random() % 3) % (sizeof(kWords) - 1)];
  }
  return h + text;
}

int Fail(const char* why) {
  std::fprintf(stderr, "make_base: %s\n", why);
  return 1;
}

// Errors on opening or writing are not reported.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: make_base base|folders DIR --megabytes M [--seed S]");
  std::string kind = argv[1], dir = std::string(argv[2]) + "/";
  int64_t megabytes = 20;
  uint32_t seed = 1;
  // Options come in name-value pairs; a last name without a value is ignored.
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--megabytes")
      megabytes = std::atoll(argv[i + 1]);
    else if (option == "--seed")
      seed = static_cast<uint32_t>(std::atoll(argv[i + 1]));
    else
      return Fail("unknown option");
  }
  const int64_t target = megabytes * 1024 * 1024;
  std::mt19937 random(seed);
  int64_t messages = 0, going = 0;

  if (kind == "base") {
    std::ofstream out(dir + "MESSAGES.DAT", std::ios::binary);
    std::string producer = Field("Producer block of the benchmark board", kBlock);
    out.write(producer.data(), kBlock);
    // Block 1 is the producer block, so each message's first block is block + 1: the first message
    // starts at block 2, and one of 5 blocks moves the next to block 7.
    int64_t size = kBlock;
    int32_t block = 1;
    std::map<int, std::string> indexes;
    std::string personal;
    int conference = 0;
    // The size is checked only between messages, so the file can pass the target by up to one
    // 20-block message.
    while (size < target) {
      // The conference changes on about one message in 30, so messages of one conference come in
      // runs.
      if (random() % 30 == 0) conference = static_cast<int>(random() % kConferences);
      Message m{static_cast<int>(messages + 1),
                conference,
                1 + static_cast<int>(random() % 20),
                225,
                false,
                "12-01-26",
                "12-01-2026  ",
                "ALL"};
      // Cases 0 to 2 each make the message one to go (deleted, read, or imported on the old date),
      // about a third in all. Case 3 addresses one in four of its messages to the user, about one
      // in 36 overall.
      switch (random() % 9) {
        case 0:
          m.active = 226;
          ++going;
          break;
        case 1:
          m.read = true;
          ++going;
          break;
        case 2:
          m.import_date = "10-01-2026  ";
          ++going;
          break;
        case 3:
          if (random() % 4 == 0) m.to = "PAT READER";
          break;
        default:
          break;
      }
      std::string bytes = Blocks(m, random);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      indexes[conference] += IndexRecord(block + 1);
      if (m.to == "PAT READER") personal += IndexRecord(block + 1);
      block += m.blocks;
      size += static_cast<int64_t>(bytes.size());
      ++messages;
    }
    // Only conferences that received messages get an NNN.NDX, named with three digits;
    // PERSONAL.NDX is written even when empty.
    for (const auto& [c, records] : indexes) {
      char name[16];
      std::snprintf(name, sizeof name, "%03d.NDX", c);
      Write(dir + name, records);
    }
    Write(dir + "PERSONAL.NDX", personal);
    Write(dir + "NAMES.DAT", "1 \r\n" + Field("PAT READER", 25) + "\r\n");
    // Ten-byte records: a leading one, then one per conference 0 to 49, each with 30 in its third
    // field.
    std::string db = std::string{0, 0} + Le16(0) + Le16(9999) + Le32(0);
    for (int c = 0; c < kConferences; ++c)
      db += std::string{'\xC0', 0} + Le16(0) + Le16(30) + Le32(0);
    Write(dir + "DATABASE.DAT", db);
  } else if (kind == "folders") {
    // The count and zero padding fill 50 bytes, as does each folder's 8-byte name, NUL and 41-byte
    // description.
    std::string list = Le16(kFolders);
    list.resize(50, '\0');
    for (int f = 1; f <= kFolders; ++f) {
      std::string name = "FOLD" + std::to_string(f);
      list += Field(name, 8) + '\0' + Field("Benchmark folder " + std::to_string(f), 41);
      std::ofstream out(dir + name + ".FOL", std::ios::binary);
      std::string header(kBlock, '\0');
      out.write(header.data(), kBlock);
      int64_t size = kBlock;
      int count = 0;
      // Each folder gets an equal share of the target, and its message numbers start again at 1.
      while (size < target / kFolders) {
        Message m{count + 1, 0,    1 + static_cast<int>(random() % 20), 225, false, "12-01-26",
                  "",        "ALL"};
        switch (random() % 6) {
          case 0:
            m.active = 226;
            ++going;
            break;
          case 1:
            m.date = "01-01-26";
            ++going;
            break;
          default:
            break;
        }
        std::string bytes = Blocks(m, random);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        size += static_cast<int64_t>(bytes.size());
        ++count;
        ++messages;
      }
      // The count is known only after the loop, so the blank first block written earlier is
      // overwritten with it.
      std::string first = Le16(count);
      first.resize(kBlock, '\0');
      out.seekp(0);
      out.write(first.data(), kBlock);
    }
    Write(dir + "FOLDERS.DAT", list);
  } else {
    return Fail("the first word is base or folders");
  }
  // The two counts let a benchmark check how many messages a pack or purge should leave.
  std::printf("messages %lld\ngoing %lld\n", static_cast<long long>(messages),
              static_cast<long long>(going));
  return 0;
}
