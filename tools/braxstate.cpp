// braxstate: writes and dumps the shared state file API.$$$ from a text description, and sets
// the archiver command fields of a reader configuration file. Used by tests and by hand.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int kArchiverBase = 1791;
constexpr int kArchiverWidth = 50;
constexpr int kArchiverTypes = 5;

// The file's contents by slot; a count is the highest index given (switches: highest number).
struct StateImage {
  int version = 200;
  std::map<int, int16_t> integers;
  std::map<int, int32_t> longs;
  std::map<int, int16_t> switches;
  std::map<int, std::string> strings;
};

void Usage() {
  std::cerr << "usage: braxstate write DESCRIPTION|- OUTPUT\n"
               "       braxstate dump FILE\n"
               "       braxstate archiver CONFIG TYPE COMMAND\n"
               "\n"
               "A description has one slot a line, '#' starts a comment line:\n"
               "  version = 200\n"
               "  integer 98 = 0\n"
               "  long 3 = 4096\n"
               "  string 14 = /home/me/qwk/settings/\n"
               "  switch 4 = -1\n"
               "A string takes everything after '= ' to the end of the line, blanks included.\n"
               "TYPE is the archive type 1-5; COMMAND is at most 50 bytes.\n";
}

bool ParseNumber(const std::string& text, long low, long high, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool ParseDescription(std::istream& in, StateImage& image) {
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      std::cerr << "braxstate: line " << line_no << ": no '='\n";
      return false;
    }
    std::istringstream head(line.substr(0, eq));
    std::string kind;
    std::string index_text;
    std::string extra;
    head >> kind >> index_text >> extra;
    // The value starts after "=" and one blank; a string keeps the rest exactly.
    std::string raw = line.substr(eq + 1);
    if (!raw.empty() && raw[0] == ' ') raw.erase(0, 1);
    long index = 0;
    long value = 0;
    bool ok = extra.empty();
    if (kind == "version") {
      ok = ok && index_text.empty() && ParseNumber(Trim(raw), INT16_MIN, INT16_MAX, value);
      if (ok) image.version = static_cast<int>(value);
    } else if (kind == "integer" || kind == "switch") {
      long low = kind == "switch" ? 1 : 0;
      ok = ok && ParseNumber(index_text, low, INT16_MAX - 1, index) &&
           ParseNumber(Trim(raw), INT16_MIN, INT16_MAX, value);
      if (ok) {
        auto& slots = kind == "integer" ? image.integers : image.switches;
        slots[static_cast<int>(index)] = static_cast<int16_t>(value);
      }
    } else if (kind == "long") {
      ok = ok && ParseNumber(index_text, 0, INT16_MAX - 1, index) &&
           ParseNumber(Trim(raw), INT32_MIN, INT32_MAX, value);
      if (ok) image.longs[static_cast<int>(index)] = static_cast<int32_t>(value);
    } else if (kind == "string") {
      ok = ok && ParseNumber(index_text, 0, INT16_MAX - 1, index) && raw.size() <= 32767;
      if (ok) image.strings[static_cast<int>(index)] = raw;
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "braxstate: line " << line_no << ": cannot read \"" << line << "\"\n";
      return false;
    }
  }
  return true;
}

void Put16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

template <typename Map>
int Highest(const Map& slots) {
  return slots.empty() ? 0 : slots.rbegin()->first;
}

std::string BuildImage(const StateImage& image) {
  int i_count = Highest(image.integers);
  int l_count = Highest(image.longs);
  int s_count = Highest(image.switches);
  int t_count = Highest(image.strings);
  std::string out;
  Put16(out, image.version);
  Put16(out, i_count);
  Put16(out, l_count);
  Put16(out, s_count);
  Put16(out, t_count);
  auto get = [](const auto& slots, int k) {
    auto it = slots.find(k);
    return it == slots.end() ? 0 : it->second;
  };
  for (int k = 0; k <= i_count; ++k) Put16(out, get(image.integers, k));
  for (int k = 0; k <= l_count; ++k) Put32(out, get(image.longs, k));
  for (int k = 1; k <= s_count; ++k) Put16(out, get(image.switches, k));
  std::string data;
  for (int k = 0; k <= t_count; ++k) {
    auto it = image.strings.find(k);
    std::string text = it == image.strings.end() ? "" : it->second;
    Put16(out, 0);
    Put16(out, static_cast<int>(text.size()));
    data += text;
  }
  return out + data;
}

int Write(const std::string& description, const std::string& output) {
  StateImage image;
  bool ok;
  if (description == "-") {
    ok = ParseDescription(std::cin, image);
  } else {
    std::ifstream in(description, std::ios::binary);
    if (!in) {
      std::cerr << "braxstate: cannot read " << description << "\n";
      return 1;
    }
    ok = ParseDescription(in, image);
  }
  if (!ok) return 1;
  std::string bytes = BuildImage(image);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "braxstate: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}

// Reads an existing file as it stands; a file that ends early is dumped as far as it goes.
int Dump(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "braxstate: cannot read " << file << "\n";
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  bool truncated = false;
  auto get16 = [&]() -> int16_t {
    if (pos + 2 > bytes.size()) {
      truncated = true;
      pos = bytes.size();
      return 0;
    }
    int16_t v = static_cast<int16_t>(static_cast<uint8_t>(bytes[pos]) |
                                     (static_cast<uint8_t>(bytes[pos + 1]) << 8));
    pos += 2;
    return v;
  };
  auto get32 = [&]() -> int32_t {
    uint32_t lo = static_cast<uint16_t>(get16());
    uint32_t hi = static_cast<uint16_t>(get16());
    return static_cast<int32_t>(lo | (hi << 16));
  };
  int version = get16();
  int i_count = get16();
  int l_count = get16();
  int s_count = get16();
  int t_count = get16();
  std::cout << "version = " << version << "\n";
  std::cout << "# counts: integers 0-" << i_count << ", longs 0-" << l_count << ", switches 1-"
            << s_count << ", strings 0-" << t_count << "\n";
  // A slot is printed when it is not zero, and the last one of each array always, so that
  // writing the dump back gives the same counts.
  for (int k = 0; k <= i_count && !truncated; ++k) {
    int v = get16();
    if (!truncated && (v != 0 || (k == i_count && k > 0))) {
      std::cout << "integer " << k << " = " << v << "\n";
    }
  }
  for (int k = 0; k <= l_count && !truncated; ++k) {
    int32_t v = get32();
    if (!truncated && (v != 0 || (k == l_count && k > 0))) {
      std::cout << "long " << k << " = " << v << "\n";
    }
  }
  for (int k = 1; k <= s_count && !truncated; ++k) {
    int v = get16();
    if (!truncated && (v != 0 || k == s_count)) std::cout << "switch " << k << " = " << v << "\n";
  }
  std::map<int, int> lengths;
  for (int k = 0; k <= t_count && !truncated; ++k) {
    get16();
    lengths[k] = get16();
  }
  for (int k = 0; k <= t_count && !truncated; ++k) {
    int length = lengths[k] < 0 ? 0 : lengths[k];
    if (pos + static_cast<size_t>(length) > bytes.size()) {
      truncated = true;
      break;
    }
    std::string text = bytes.substr(pos, static_cast<size_t>(length));
    pos += static_cast<size_t>(length);
    if (!text.empty() || (k == t_count && k > 0)) {
      std::cout << "string " << k << " = " << text << "\n";
    }
  }
  if (truncated) std::cout << "# the file ends before its counts say\n";
  return 0;
}

int Archiver(const std::string& config, const std::string& type_text, const std::string& command) {
  long type = 0;
  if (!ParseNumber(type_text, 1, kArchiverTypes, type)) {
    std::cerr << "braxstate: archive type must be 1 to " << kArchiverTypes << "\n";
    return 2;
  }
  if (command.size() > static_cast<size_t>(kArchiverWidth)) {
    std::cerr << "braxstate: the command is longer than " << kArchiverWidth << " bytes\n";
    return 1;
  }
  std::string bytes;
  {
    std::ifstream in(config, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t offset = kArchiverBase + kArchiverWidth * static_cast<size_t>(type - 1);
  if (bytes.size() < offset + kArchiverWidth) bytes.resize(offset + kArchiverWidth, '\0');
  std::string field = command;
  field.resize(kArchiverWidth, '\0');
  bytes.replace(offset, kArchiverWidth, field);
  std::ofstream out(config, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "braxstate: cannot write " << config << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "write" && argc == 4) return Write(argv[2], argv[3]);
  if (verb == "dump" && argc == 3) return Dump(argv[2]);
  if (verb == "archiver" && argc == 5) return Archiver(argv[2], argv[3], argv[4]);
  Usage();
  return 2;
}
