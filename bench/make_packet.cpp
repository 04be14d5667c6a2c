// make_packet: writes the files of a QWK packet of made-up mail (for the demo and the benchmark).
//
//   make_packet files OUTDIR [options]   the unpacked packet: MESSAGES.DAT, NNN.NDX, CONTROL.DAT...
//   make_packet trailer PACKET AREA      appends a read-bitmap area and its "QMK" trailer to PACKET
//
// Options of `files`:
//   --messages N        number of messages (default 200)
//   --megabytes M       instead of --messages: messages until MESSAGES.DAT reaches M MiB
//   --conferences LIST  conference numbers, "0,1,5" or a count "50" (0 to count-1)
//   --seed S            random seed (default 1)
//   --interleave        messages of the conferences in turn (one of each, round and round),
//                       as merged packets and personal-mail scans have them; by default each
//                       conference's messages come together
//   --personal-every K  every K-th message is addressed to the user (default 25; 0 none)
//   --read-every R      every R-th message carries the read mark (default 0: none)
//   --bitmap AREA       read marks go into a bitmap written to AREA (for `trailer`)
//   --attachment        an attached file and ATTACHED.LST
//   --newfiles          a NEWFILES.DAT
//   --no-index          leave the index files out
//   --date TEXT         line 6 of CONTROL.DAT (default "12-01-26,10:00:00")
//   --board NAME        line 1 of CONTROL.DAT
//   --user NAME         line 7 of CONTROL.DAT (default "PAT READER")
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 128;

struct Options {
  int64_t messages = 200;
  int64_t megabytes = 0;
  std::vector<int> conferences = {0, 1, 2, 3};
  uint32_t seed = 1;
  int personal_every = 25;
  int read_every = 0;
  std::string bitmap_path;
  bool attachment = false;
  bool newfiles = false;
  bool index = true;
  bool interleave = false;
  std::string date = "12-01-26,10:00:00";
  std::string board = "Harbour Light BBS";
  std::string user = "PAT READER";
};

const char* const kConferenceNames[] = {
    "Main Board",  "Local Chat",    "Programming", "Hardware", "Announcements",
    "Games",       "Amateur Radio", "Books",       "Music",    "Trading Post",
    "Help Desk",   "Sysop Notes",   "Astronomy",   "Cooking",  "Gardening",
    "Photography", "Travel",        "Science",     "History",  "Movies",
};
const char* const kPeople[] = {"Ann Miller",  "Bob Carter", "Cleo Ng",    "Dan Ortiz",
                               "Eve Walsh",   "Finn Dube",  "Gus Larsen", "Hana Ito",
                               "Ivan Petrov", "Jo Brennan", "Kim Osei",   "Lou Fischer"};
const char* const kTopics[] = {"Re: modem settings",  "Weekend meeting",  "Need help with IRQs",
                               "For sale: 2400 baud", "New file area",    "Welcome aboard",
                               "Re: best editor",     "Door game scores", "Power outage",
                               "Re: QWK readers",     "Club picnic",      "Printer trouble"};
const char* const kWords[] = {"the",   "board", "modem", "call",  "file",   "night",  "upload",
                              "door",  "net",   "echo",  "reply", "thanks", "system", "disk",
                              "sysop", "today", "user",  "mail",  "packet", "read"};

std::string ConferenceName(int c) {
  if (c >= 0 && c < 20) return kConferenceNames[c];
  return "Conference " + std::to_string(c);
}

std::string Field(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string Mbf(int32_t value) {
  std::string out(4, '\0');
  if (value <= 0) return out;
  int t = 31 - __builtin_clz(static_cast<uint32_t>(value));
  uint32_t mantissa = (static_cast<uint32_t>(value) << (23 - t)) & 0x7FFFFFu;
  out[0] = static_cast<char>(mantissa & 0xFF);
  out[1] = static_cast<char>((mantissa >> 8) & 0xFF);
  out[2] = static_cast<char>((mantissa >> 16) & 0x7F);
  out[3] = static_cast<char>(t + 129);
  return out;
}

std::string Le16(int value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
std::string Le32(int32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::cerr << "make_packet: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

std::vector<int> ParseConferences(const std::string& text) {
  std::vector<int> out;
  if (text.find(',') == std::string::npos) {
    int n = std::atoi(text.c_str());
    for (int i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

// Message text: words in lines ended by 0xE3, filled with blanks to whole blocks.
std::string MessageText(std::mt19937& rng, int text_blocks) {
  std::string text;
  const size_t size = static_cast<size_t>(text_blocks) * kBlock;
  std::string line;
  while (text.size() < size) {
    std::string word = kWords[rng() % 20];
    if (line.size() + word.size() + 1 > 70) {
      text += line + '\xE3';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  text.resize(size, ' ');
  return text;
}

int Files(const std::string& out_dir, const Options& o) {
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::string dir = out_dir.empty() || out_dir.back() == '/' ? out_dir : out_dir + "/";

  std::ofstream messages(dir + "MESSAGES.DAT", std::ios::binary | std::ios::trunc);
  if (!messages) {
    std::cerr << "make_packet: cannot write " << dir << "MESSAGES.DAT\n";
    return 1;
  }
  messages << Field("Produced by make_packet for " + o.board, kBlock);

  const int64_t target_bytes = o.megabytes * 1024 * 1024;
  const int64_t count = o.megabytes > 0 ? INT64_MAX : o.messages;
  const size_t conferences = o.conferences.size();
  std::map<int, std::string> indexes;
  std::string bitmap;
  int64_t bytes = kBlock;
  int32_t block = 2;
  int64_t personal = 0, read = 0;
  std::map<int, int64_t> per_conference;
  int64_t n = 0;
  // Appends message n + 1 of the packet to `conference`.
  auto add_message = [&](int conference) {
    ++n;
    // 1 to 20 text blocks, most messages short.
    double u = unit(rng);
    int text_blocks = 1 + static_cast<int>(19.0 * u * u * u * u);
    bool to_user = o.personal_every > 0 && n % o.personal_every == 0;
    bool is_read = o.read_every > 0 && n % o.read_every == 0;
    std::string h;
    h += is_read && o.bitmap_path.empty() ? '-' : ' ';
    h += Field(std::to_string(1000 + n), 7);
    h += Field("11-" + std::string(n % 28 + 1 < 10 ? "0" : "") + std::to_string(n % 28 + 1) + "-26",
               8);
    h += Field(std::to_string(10 + n % 12) + ":" + std::to_string(10 + n % 50), 5);
    h += Field(to_user ? o.user : (n % 3 == 0 ? "All" : kPeople[(n * 7) % 12]), 25);
    h += Field(kPeople[n % 12], 25);
    h += Field(kTopics[(n / 3) % 12], 25);
    h += Field("", 12);
    h += Field(n % 4 == 0 ? std::to_string(999 + n) : "", 8);
    h += Field(std::to_string(text_blocks + 1), 6);
    h += '\xE1';
    h += Le16(conference);
    if (o.bitmap_path.empty()) {
      h += is_read ? '\x80' : '\0';
      h += '\0';
    } else {
      h += Le16(static_cast<int>(n & 0x7FFF));  // sequence number within the packet
      if (bitmap.size() * 8 < static_cast<size_t>(n)) bitmap.push_back('\0');
      // Sequence numbers are 16-bit: a bitmap covers the first 32767 messages.
      if (is_read && n <= 0x7FFF) bitmap[(n - 1) / 8] |= static_cast<char>(1 << ((n - 1) % 8));
    }
    h += ' ';
    messages << h << MessageText(rng, text_blocks);

    indexes[conference] += Mbf(block) + static_cast<char>(conference <= 255 ? conference : 0);
    block += text_blocks + 1;
    bytes += static_cast<int64_t>(text_blocks + 1) * kBlock;
    personal += to_user ? 1 : 0;
    read += is_read ? 1 : 0;
    ++per_conference[conference];
  };
  const auto full = [&] { return n >= count || (o.megabytes > 0 && bytes >= target_bytes); };
  if (o.interleave) {
    for (size_t ci = 0; !full(); ci = (ci + 1) % conferences) add_message(o.conferences[ci]);
  } else {
    // Conference by conference, as a board's mail door writes them; the share of each
    // conference is fixed beforehand so a size target fills them all.
    const int64_t planned = o.megabytes > 0 ? o.megabytes * 1450 : o.messages;
    for (size_t ci = 0; ci < conferences && !full(); ++ci) {
      int64_t share =
          planned / static_cast<int64_t>(conferences) +
          (static_cast<int64_t>(ci) < planned % static_cast<int64_t>(conferences) ? 1 : 0);
      if (ci + 1 == conferences && o.megabytes > 0) share = INT64_MAX;
      for (int64_t k = 0; k < share && !full(); ++k) add_message(o.conferences[ci]);
    }
  }
  messages.close();

  if (o.index) {
    for (const auto& [conference, records] : indexes) {
      std::string name = std::to_string(conference);
      if (name.size() < 3) name.insert(0, 3 - name.size(), '0');
      if (!WriteFile(dir + name + ".NDX", records)) return 1;
    }
  }

  std::string control;
  auto line = [&control](const std::string& text) { control += text + "\r\n"; };
  line(o.board);
  line("Port Elsewhere, XX");
  line("555-0199");
  line("Sam Sysop");
  line("4711,HARBOUR");
  line(o.date);
  line(o.user);
  line("MAIN");
  line("0");
  line(o.bitmap_path.empty() ? "0" : std::to_string(n));
  line(std::to_string(static_cast<int>(conferences) - 1));
  for (int c : o.conferences) {
    line(std::to_string(c));
    line(ConferenceName(c));
  }
  line("HELLO");
  line("NEWS");
  line("GOODBYE");
  line("1");
  line("PAT R.");
  if (!WriteFile(dir + "CONTROL.DAT", control)) return 1;

  if (o.newfiles) {
    WriteFile(dir + "NEWFILES.DAT", "New files on " + o.board +
                                        "\r\n"
                                        "QMODEM45.ZIP   312,400  Terminal program, new release\r\n"
                                        "STARMAP.ZIP     88,020  Star charts for the season\r\n");
  }
  if (o.attachment) {
    WriteFile(dir + "MEETING.TXT", "Club meeting: Saturday, 7 pm, at the library.\r\n");
    WriteFile(dir + "ATTACHED.LST", "1001,1,MEETING.TXT,MEETING.TXT\r\n");
  }
  if (!o.bitmap_path.empty()) {
    // Filler up to the length word; the importer skips it (its size follows from the highest
    // conference number and the size of the conference list).
    int highest = 0;
    for (int c : o.conferences) highest = std::max(highest, c);
    std::string area(269 + (highest / 8 + 1) + (2 * (static_cast<int>(conferences) - 1) + 10),
                     '\0');
    while (bitmap.size() < 3) bitmap.push_back('\0');
    area += Le16(static_cast<int>(bitmap.size())) + bitmap;
    if (!WriteFile(o.bitmap_path, area)) return 1;
  }

  std::cout << "messages " << n << "\nbytes " << bytes << "\npersonal " << personal << "\nread "
            << read << "\n";
  for (const auto& [conference, number] : per_conference) {
    std::cout << "conference " << conference << " " << number << "\n";
  }
  return 0;
}

int Trailer(const std::string& packet, const std::string& area_path) {
  std::ifstream area_in(area_path, std::ios::binary);
  std::string area((std::istreambuf_iterator<char>(area_in)), std::istreambuf_iterator<char>());
  std::fstream file(packet, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
  if (!file || !area_in) {
    std::cerr << "make_packet: cannot open " << packet << " or " << area_path << "\n";
    return 1;
  }
  auto size = static_cast<int32_t>(file.tellp());
  file << area << "QMK" << Le32(size + 1) << '\0';
  return file ? 0 : 1;
}

void Usage() {
  std::cerr << "usage: make_packet files OUTDIR [options] | make_packet trailer PACKET AREA\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "trailer") return Trailer(args[1], args[2]);
  if (args.size() < 2 || args[0] != "files") {
    Usage();
    return 2;
  }
  Options o;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        std::cerr << "make_packet: " << a << " needs a value\n";
        std::exit(2);
      }
      return args[++i];
    };
    if (a == "--messages")
      o.messages = std::atoll(value().c_str());
    else if (a == "--megabytes")
      o.megabytes = std::atoll(value().c_str());
    else if (a == "--conferences")
      o.conferences = ParseConferences(value());
    else if (a == "--seed")
      o.seed = static_cast<uint32_t>(std::atol(value().c_str()));
    else if (a == "--personal-every")
      o.personal_every = std::atoi(value().c_str());
    else if (a == "--read-every")
      o.read_every = std::atoi(value().c_str());
    else if (a == "--bitmap")
      o.bitmap_path = value();
    else if (a == "--attachment")
      o.attachment = true;
    else if (a == "--newfiles")
      o.newfiles = true;
    else if (a == "--interleave")
      o.interleave = true;
    else if (a == "--no-index")
      o.index = false;
    else if (a == "--date")
      o.date = value();
    else if (a == "--board")
      o.board = value();
    else if (a == "--user")
      o.user = value();
    else {
      Usage();
      return 2;
    }
  }
  if (o.conferences.empty()) o.conferences = {0};
  return Files(args[1], o);
}
