/*
 * Converts between a line-by-line text description and the bytes of API.$$$, all numbers
 * little-endian. ParseDescription fills a StateImage, and BuildImage lays it out as a 10-byte
 * header (version, then four counts), the integer, long and switch arrays, a table of free/length
 * word pairs with one entry per string, and finally the string texts in index order. ReadImage
 * checks the file's size against its counts and lengths before decoding it back into a StateImage
 * that keeps only non-zero slots. DescribeImage prints that image in a form ParseDescription
 * accepts, with kRoles supplying a comment line for each slot braxmoor knows.
 */
#include "braxstate_description.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace braxstate {

namespace {

// The names used in "count" lines; CountIndex also accepts each one without its final 's'.
const char* const kArrayNames[kArrayCount] = {"integers", "longs", "switches", "strings"};

// What braxmoor does with a slot, for the comments of a description. A slot it reads from the
// file is described even when it is zero; one a run fills only when it holds something.
struct SlotRole {
  Array array;
  int index;
  // True when braxmoor reads the slot from the file, so DescribeImage shows it even when it is
  // zero.
  bool read;
  const char* text;
};
// Searched linearly by RoleOf, so the order of entries does not matter; a slot that is not listed
// gets no comment line.
constexpr SlotRole kRoles[] = {
    {kIntegers, 0, true,
     "edition selector: -1 gives one product title on the screens, others another"},
    {kIntegers, 1, false, "message text records (set by braxmoor at start-up)"},
    {kIntegers, 2, false, "taken over by braxmoor at start-up"},
    {kIntegers, 18, false, "mail door registration number (from a packet's control file)"},
    {kIntegers, 20, false, "control file line 9 (from a packet)"},
    {kIntegers, 22, false, "last index of the sorted conference list (set during a run)"},
    {kIntegers, 23, true, "number of the user's names in strings 36 and on (a packet sets it)"},
    {kIntegers, 69, false, "service list file number (set during a run)"},
    {kIntegers, 70, false, "service list record count (set during a run)"},
    {kIntegers, 78, false, "control file line 10 (from a packet; 1 or more loads the read bitmap)"},
    {kIntegers, 98, true, "import lock: not 0 stops /IMPORT"},
    {kIntegers, 119, true, "date order: above 0 reads dates day first"},
    {kIntegers, 180, false, "read bitmap length (set during a run)"},
    {kIntegers, 181, false, "read bitmap memory (set during a run)"},
    {kIntegers, 189, true, "pack lock: not 0 stops /PACK"},
    {kIntegers, 306, false, "owned by braxmoor (set at start-up)"},
    {kIntegers, 307, false, "owned by braxmoor (set at start-up)"},
    {kIntegers, 308, false, "owned by braxmoor (set at start-up)"},
    {kIntegers, 309, false, "owned by braxmoor (set at start-up)"},
    {kIntegers, 336, true, "resident service interrupt, 0 when none"},
    {kLongs, 3, false, "read bitmap position (set during a run)"},
    {kSwitches, 1, true,
     "set-up on a new base: not 0 opens the set-up editor after an import makes one"},
    {kSwitches, 4, true, "colour display: not 0 selects colours and window shadows"},
    {kSwitches, 5, true, "short alert: not 0 sounds one short tone on the closing screen"},
    {kSwitches, 34, true, "type-over: -1 makes the first key typed replace an edited field"},
    {kSwitches, 41, true, "passed to the resident service"},
    {kStrings, 2, true, "attachment directory"},
    {kStrings, 5, true, "program directory: holds BRAXTXT"},
    {kStrings, 10, true, "board name of the run (/PACK sets it to its id)"},
    {kStrings, 14, true, "settings directory: holds DATABASE.DAT"},
    {kStrings, 15, true, "work directory: packets are unpacked here, must be empty"},
    {kStrings, 18, true, "folder directory: holds FOLDERS.DAT and the folder files"},
    {kStrings, 27, true, "directory of the reader configuration (unpack commands)"},
    {kStrings, 28, true, "reader home: BRAXMOOR.LOG and the BBS/ tree that /PACK uses"},
    {kStrings, 30, false, "board name (from a packet)"},
    {kStrings, 31, false, "board phone number (from a packet)"},
    {kStrings, 32, false, "system operator (from a packet)"},
    {kStrings, 33, false, "board id (from a packet)"},
    {kStrings, 34, false, "packet date (from a packet)"},
    {kStrings, 35, false, "packet time (from a packet)"},
    {kStrings, 36, false, "user name (from a packet)"},
    {kStrings, 37, false, "further user name (from a packet)"},
    {kStrings, 38, false, "further user name (from a packet)"},
    {kStrings, 39, false, "further user name (from a packet)"},
    {kStrings, 40, false, "welcome bulletin file name (from a packet)"},
    {kStrings, 41, false, "news bulletin file name (from a packet)"},
    {kStrings, 42, false, "goodbye bulletin file name (from a packet)"},
    {kStrings, 50, false, "the packet's message file (set during a run)"},
    {kStrings, 117, true, "base directory: the message base /IMPORT writes"},
    {kStrings, 136, true, "name of the reader configuration, in the directory of string 27"},
};

const SlotRole* RoleOf(Array array, int index) {
  for (const SlotRole& role : kRoles) {
    if (role.array == array && role.index == index) return &role;
  }
  return nullptr;
}

// Strict base-10 parse: the whole text must be consumed, an overflow sets errno, and the value
// must lie in [low, high]; `out` is left untouched on failure. For example, "12x" fails at *end
// and "70000" fails against INT16_MAX.
bool ParseNumber(const std::string& text, long low, long high, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

// Strips only blanks and tabs; a line made only of them gives "".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted value: "..." with \\, \" and \xHH; false on anything else.
bool Unquote(const std::string& raw, std::string& out) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  out.clear();
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    char c = raw[i];
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash needs at least one character after it before the closing quote; otherwise it
    // would escape the closing quote itself.
    if (i + 2 >= raw.size()) return false;
    char e = raw[++i];
    if (e == '\\' || e == '"') {
      out += e;
    } else if (e == 'x' && i + 3 < raw.size() && HexDigit(raw[i + 1]) >= 0 &&
               HexDigit(raw[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

int CountIndex(const std::string& name) {
  for (int a = 0; a < kArrayCount; ++a) {
    std::string plural = kArrayNames[a];
    if (name == plural || name == plural.substr(0, plural.size() - 1)) return a;
  }
  return -1;
}

// Writes the low 16 bits, low byte first; -1 becomes FF FF.
void Put16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Goes through uint32_t so shifting a negative value stays well defined.
void Put32(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

template <typename Map>
int Highest(const Map& slots) {
  return slots.empty() ? 0 : slots.rbegin()->first;
}

template <typename Map>
typename Map::mapped_type Get(const Map& slots, int k) {
  auto it = slots.find(k);
  return it == slots.end() ? typename Map::mapped_type{} : it->second;
}

// Entries an array's count announces: a count below 0 announces none; switches count from 1.
int64_t Entries(Array array, int count) {
  // For example, a count of 3 announces 4 integers (indexes 0 to 3) but 3 switches (1 to 3); -1
  // announces none.
  if (array == kSwitches) return count < 0 ? 0 : count;
  return count < 0 ? 0 : static_cast<int64_t>(count) + 1;
}

}  // namespace

std::string StringValue(const std::string& text) {
  // Example: "abc" stays as it is, " abc" becomes "\" abc\"", and a carriage return inside becomes
  // \x0D; an empty text stays plain, as an empty value after "= ".
  bool plain = text.empty() || (text.front() != '"' && text.front() != ' ' && text.back() != ' ');
  for (unsigned char c : text) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) return text;
  std::string out = "\"";
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A CR before the newline is dropped so CRLF files parse the same. A slot given twice keeps its
// last value, and the first bad line stops parsing with `image` already partly filled.
bool ParseDescription(std::istream& in, StateImage& image, std::ostream& errors) {
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // The first '=' of the line splits it, so a string value may contain '=' but a key may not.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      errors << "braxstate: line " << line_no << ": no '='\n";
      return false;
    }
    std::istringstream head(line.substr(0, eq));
    std::string kind;
    std::string index_text;
    std::string extra;
    // A third word before '=' lands in `extra`, which must stay empty; "integer 5 6 = 1" fails.
    head >> kind >> index_text >> extra;
    // The value starts after "=" and one blank; a string keeps the rest exactly.
    std::string raw = line.substr(eq + 1);
    // Exactly one blank is removed, so "string 30 =  x" keeps " x"; numeric values use the trimmed
    // form instead.
    if (!raw.empty() && raw[0] == ' ') raw.erase(0, 1);
    std::string number = Trim(raw);
    long index = 0;
    long value = 0;
    bool ok = extra.empty();
    if (kind == "version") {
      ok = ok && index_text.empty() && ParseNumber(number, INT16_MIN, INT16_MAX, value);
      if (ok) image.version = static_cast<int>(value);
    } else if (kind == "count") {
      int array = CountIndex(index_text);
      ok = ok && array >= 0 && ParseNumber(number, INT16_MIN, INT16_MAX, value);
      if (ok) image.counts[array] = static_cast<int>(value);
    } else if (kind == "integer" || kind == "switch") {
      // Switches are numbered from 1; every other array starts at 0. For all arrays the index may
      // be at most INT16_MAX - 1.
      long low = kind == "switch" ? 1 : 0;
      ok = ok && ParseNumber(index_text, low, INT16_MAX - 1, index) &&
           ParseNumber(number, INT16_MIN, INT16_MAX, value);
      if (ok) {
        auto& slots = kind == "integer" ? image.integers : image.switches;
        slots[static_cast<int>(index)] = static_cast<int16_t>(value);
      }
    } else if (kind == "long") {
      ok = ok && ParseNumber(index_text, 0, INT16_MAX - 1, index) &&
           ParseNumber(number, INT32_MIN, INT32_MAX, value);
      if (ok) image.longs[static_cast<int>(index)] = static_cast<int32_t>(value);
    } else if (kind == "free") {
      // Accepts -32768 up to 65535 and stores the value as uint16_t, so -1 is written as 65535.
      ok = ok && ParseNumber(index_text, 0, INT16_MAX - 1, index) &&
           ParseNumber(number, INT16_MIN, UINT16_MAX, value);
      if (ok) image.free_bytes[static_cast<int>(index)] = static_cast<uint16_t>(value);
    } else if (kind == "length") {
      ok = ok && ParseNumber(index_text, 0, INT16_MAX - 1, index) &&
           ParseNumber(number, INT16_MIN, -1, value);
      if (ok) image.negative_lengths[static_cast<int>(index)] = static_cast<int16_t>(value);
    } else if (kind == "string") {
      // The text is kept raw unless it begins with a quote, in which case it must unquote; 32767
      // bytes is the most a signed 16-bit length can give.
      std::string text = raw;
      ok = ok && ParseNumber(index_text, 0, INT16_MAX - 1, index) &&
           (raw.empty() || raw[0] != '"' || Unquote(raw, text)) && text.size() <= 32767;
      if (ok) image.strings[static_cast<int>(index)] = text;
    } else {
      ok = false;
    }
    if (!ok) {
      errors << "braxstate: line " << line_no << ": cannot read \"" << line << "\"\n";
      return false;
    }
  }
  // BuildImage would write the negative length and still append the text, and the file's size
  // would then no longer match its table.
  for (const auto& [k, length] : image.negative_lengths) {
    if (!Get(image.strings, k).empty()) {
      errors << "braxstate: string " << k << " has a text and a negative length\n";
      return false;
    }
  }
  return true;
}

std::string BuildImage(const StateImage& image, std::string& error) {
  // The strings count covers strings, free words and negative lengths, since all three share the
  // one string table.
  int highest[kArrayCount] = {Highest(image.integers), Highest(image.longs),
                              Highest(image.switches),
                              std::max({Highest(image.strings), Highest(image.free_bytes),
                                        Highest(image.negative_lengths)})};
  int counts[kArrayCount];
  for (int a = 0; a < kArrayCount; ++a) {
    // A count not given is the highest index: integers {0, 7} give count 7 and 8 entries, switches
    // {2, 5} give count 5 and 5 entries.
    counts[a] = image.counts[a].value_or(highest[a]);
    bool any = a == kIntegers   ? !image.integers.empty()
               : a == kLongs    ? !image.longs.empty()
               : a == kSwitches ? !image.switches.empty()
                                : !(image.strings.empty() && image.free_bytes.empty() &&
                                    image.negative_lengths.empty());
    // An explicit count below a slot in use fails (count integers = 3 with integer 5 set), while
    // an empty array may have any count, -1 included.
    if (any && highest[a] > counts[a]) {
      error = std::string("a slot lies past the count of ") + kArrayNames[a];
      return "";
    }
  }
  std::string out;
  Put16(out, image.version.value_or(kLowestVersion));
  for (int a = 0; a < kArrayCount; ++a) Put16(out, counts[a]);
  for (int64_t k = 0; k < Entries(kIntegers, counts[kIntegers]); ++k) {
    Put16(out, Get(image.integers, static_cast<int>(k)));
  }
  for (int64_t k = 0; k < Entries(kLongs, counts[kLongs]); ++k) {
    Put32(out, Get(image.longs, static_cast<int>(k)));
  }
  for (int64_t k = 1; k <= Entries(kSwitches, counts[kSwitches]); ++k) {
    Put16(out, Get(image.switches, static_cast<int>(k)));
  }
  std::string data;
  // Each table entry is a free word and then a length word; the texts are collected in index order
  // and appended after the whole table.
  for (int64_t k = 0; k < Entries(kStrings, counts[kStrings]); ++k) {
    int i = static_cast<int>(k);
    std::string text = Get(image.strings, i);
    Put16(out, Get(image.free_bytes, i));
    auto negative = image.negative_lengths.find(i);
    Put16(out, negative != image.negative_lengths.end() ? negative->second
                                                        : static_cast<int>(text.size()));
    data += text;
  }
  return out + data;
}

std::optional<StateImage> ReadImage(const std::string& bytes, std::string& error) {
  size_t pos = 0;
  // Reads a signed little-endian word and advances; it does no bounds check, so the size checks
  // below must come before any read past the header.
  auto get16 = [&]() {
    int16_t v = static_cast<int16_t>(static_cast<uint8_t>(bytes[pos]) |
                                     (static_cast<uint8_t>(bytes[pos + 1]) << 8));
    pos += 2;
    return v;
  };
  if (bytes.size() < 10) {
    error = "is not a shared state file: " + std::to_string(bytes.size()) +
            " bytes, fewer than its 10-byte header";
    return std::nullopt;
  }
  StateImage image;
  image.version = get16();
  int counts[kArrayCount];
  for (int a = 0; a < kArrayCount; ++a) {
    counts[a] = get16();
    image.counts[a] = counts[a];
  }
  const int64_t integers = Entries(kIntegers, counts[kIntegers]);
  const int64_t longs = Entries(kLongs, counts[kLongs]);
  const int64_t switches = Entries(kSwitches, counts[kSwitches]);
  const int64_t strings = Entries(kStrings, counts[kStrings]);
  // Size from the counts alone: counts 3, 0, 2, 1 give 4 integers, 1 long, 2 switches and 2
  // strings, so 10+8+4+4+8 = 34 bytes, plus the positive string lengths.
  int64_t size = 10 + 2 * integers + 4 * longs + 2 * switches + 4 * strings;
  const int64_t table_end = size;
  // Length words are read only when the table fits in the file; otherwise the size already differs
  // from the file and fails below.
  if (table_end <= static_cast<int64_t>(bytes.size())) {
    for (int64_t k = 0; k < strings; ++k) {
      // The table is the last 4*strings bytes before table_end; the +2 skips an entry's free word
      // to reach its length.
      size_t at = static_cast<size_t>(table_end - 4 * (strings - k) + 2);
      // Negative lengths add no bytes, matching BuildImage, which writes no text for such a slot.
      size +=
          std::max<int16_t>(0, static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                                    (static_cast<uint8_t>(bytes[at + 1]) << 8)));
    }
  }
  if (size != static_cast<int64_t>(bytes.size())) {
    error = "is not a shared state file: its counts and lengths give " + std::to_string(size) +
            " bytes, the file has " + std::to_string(bytes.size());
    return std::nullopt;
  }
  for (int64_t k = 0; k < integers; ++k) {
    int16_t v = get16();
    // Only non-zero slots are kept; Get reads the rest back as 0.
    if (v != 0) image.integers[static_cast<int>(k)] = v;
  }
  for (int64_t k = 0; k < longs; ++k) {
    // A long is two words, low word first.
    uint32_t lo = static_cast<uint16_t>(get16());
    uint32_t hi = static_cast<uint16_t>(get16());
    int32_t v = static_cast<int32_t>(lo | (hi << 16));
    if (v != 0) image.longs[static_cast<int>(k)] = v;
  }
  for (int64_t k = 1; k <= switches; ++k) {
    int16_t v = get16();
    if (v != 0) image.switches[static_cast<int>(k)] = v;
  }
  std::map<int, int> lengths;
  for (int k = 0; k < strings; ++k) {
    uint16_t free = static_cast<uint16_t>(get16());
    if (free != 0) image.free_bytes[k] = free;
    lengths[k] = get16();
    if (lengths[k] < 0) image.negative_lengths[k] = static_cast<int16_t>(lengths[k]);
  }
  // Texts follow the table in index order; a length of zero or below takes no bytes.
  for (int k = 0; k < strings; ++k) {
    if (lengths[k] <= 0) continue;
    image.strings[k] = bytes.substr(pos, static_cast<size_t>(lengths[k]));
    pos += static_cast<size_t>(lengths[k]);
  }
  return image;
}

void DescribeImage(const StateImage& image, std::ostream& out) {
  // The counts come straight from the file, so a rebuilt file keeps them even when its highest
  // non-zero slot lies lower.
  out << "# Counts are the highest index of each array (switches: how many); -1 gives none.\n";
  out << "version = " << image.version.value_or(kLowestVersion) << "\n";
  int counts[kArrayCount];
  for (int a = 0; a < kArrayCount; ++a) {
    counts[a] = image.counts[a].value_or(0);
    out << "count " << kArrayNames[a] << " = " << counts[a] << "\n";
  }
  // A slot with its comment, when it holds something or braxmoor reads it from the file.
  auto slot = [&](Array array, const char* kind, int k, bool empty, const std::string& value) {
    const SlotRole* role = RoleOf(array, k);
    // An empty slot is skipped unless braxmoor reads it.
    if (empty && !(role && role->read)) return;
    if (role) out << "# " << role->text << "\n";
    out << kind << " " << k << " = " << value << "\n";
  };
  for (int64_t k = 0; k < Entries(kIntegers, counts[kIntegers]); ++k) {
    int16_t v = Get(image.integers, static_cast<int>(k));
    slot(kIntegers, "integer", static_cast<int>(k), v == 0, std::to_string(v));
  }
  for (int64_t k = 0; k < Entries(kLongs, counts[kLongs]); ++k) {
    int32_t v = Get(image.longs, static_cast<int>(k));
    slot(kLongs, "long", static_cast<int>(k), v == 0, std::to_string(v));
  }
  for (int64_t k = 1; k <= Entries(kSwitches, counts[kSwitches]); ++k) {
    int16_t v = Get(image.switches, static_cast<int>(k));
    slot(kSwitches, "switch", static_cast<int>(k), v == 0, std::to_string(v));
  }
  for (int64_t k = 0; k < Entries(kStrings, counts[kStrings]); ++k) {
    int i = static_cast<int>(k);
    std::string text = Get(image.strings, i);
    slot(kStrings, "string", i, text.empty(), StringValue(text));
    // The free and length lines follow their string's index even when the string line itself was
    // skipped as empty.
    if (image.free_bytes.count(i)) out << "free " << i << " = " << image.free_bytes.at(i) << "\n";
    if (image.negative_lengths.count(i)) {
      out << "length " << i << " = " << image.negative_lengths.at(i) << "\n";
    }
  }
}

// Checks only bad(), so reaching the end of the file does not count as a failure.
bool ReadWhole(const std::string& name, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWhole(const std::string& name, const std::string& bytes) {
  // Cleared first so that a stale errno is not printed as the reason.
  errno = 0;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failed write shows up in the stream state before the check.
  out.close();
  if (!out) {
    // The system's reason (no such directory, no space) tells the user what to put right.
    std::cerr << "braxstate: cannot write " << name
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
  }
  return static_cast<bool>(out);
}

}  // namespace braxstate
