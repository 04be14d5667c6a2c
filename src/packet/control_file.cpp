#include "packet/control_file.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "control/run_report.h"
#include "control/text.h"
#include "packet/file_helpers.h"
#include "packet/line_reader.h"
#include "packet/packet_names.h"
#include "platform/dos_path.h"
#include "platform/host.h"

namespace brax {

namespace {

// The highest last index a control file's conference list may have.
constexpr int32_t kMaxLastIndex = 16376;
// Further user names are kept after the user name, within the user's name slots.
constexpr int32_t kMaxFurtherNames = kMaxUserNames - 1;
// Names beyond those still count in the checksum, up to the most the file format can carry.
constexpr int32_t kMaxListedNames = SharedState::kMaxString - kApiUserName;
// The packet's text files read a line at a time, each line kept whole in memory.
constexpr const char* kLineFiles[] = {"CONTROL.DAT", "NEWFILES.DAT", "SERVICES.DAT",
                                      "ATTACHED.LST"};
constexpr int64_t kLongestLine = int64_t{1} << 20;
// The conference names are kept in memory; a control file this large is no board's.
constexpr int64_t kLargestControlFile = int64_t{8} << 20;
constexpr uint32_t kScanBlock = 64 * 1024;
constexpr size_t kLongestConferenceName = 255;

int16_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// One item of a line read the way lines 5, 6 and 9-11 are: blanks skipped, a quoted item runs to
// the next quote, others end at a comma (a number item also at a blank).
std::string NextItem(std::string_view line, size_t& at, bool number) {
  while (at < line.size() && line[at] == ' ') ++at;
  if (at >= line.size()) return std::string();
  if (line[at] == '"') {
    size_t close = line.find('"', at + 1);
    if (close == std::string_view::npos) {
      std::string item(line.substr(at + 1));
      at = line.size();
      return item;
    }
    std::string item(line.substr(at + 1, close - at - 1));
    size_t comma = line.find(',', close + 1);
    at = comma == std::string_view::npos ? line.size() : comma + 1;
    return item;
  }
  size_t end = at;
  while (end < line.size() && line[end] != ',' && !(number && line[end] == ' ')) ++end;
  std::string item(line.substr(at, end - at));
  at = end;
  while (at < line.size() && line[at] == ' ') ++at;
  if (at < line.size() && line[at] == ',') ++at;
  return item;
}

int32_t NumberItem(const std::string& line) {
  size_t at = 0;
  return ReadNumber(NextItem(line, at, true));
}

}  // namespace

ControlFileBoard ReadControlFileBoard(DosFile& file) {
  ControlFileBoard board;
  if (file.Seek(0) != kDosOk) return board;
  board.name = ReadWholeLine(file);
  for (int line = 2; line <= 4; ++line) ReadWholeLine(file);
  const std::string line = ReadWholeLine(file);
  size_t at = 0;
  NextItem(line, at, true);
  board.id = NextItem(line, at, false);
  return board;
}

namespace {

// Lines 1 to 11 into their shared-state places; returns the number of line 11.
int32_t ReadHeaderLines(Context& ctx, DosFile& file, bool trim_user_name) {
  SharedState& s = ctx.state;
  s.string(kApiBoardName) = ReadWholeLine(file);
  ReadWholeLine(file);  // city and state
  s.string(kApiBoardPhone) = ReadWholeLine(file);
  s.string(kApiSysop) = ReadWholeLine(file);
  {
    std::string line = ReadWholeLine(file);
    size_t at = 0;
    s.integer(kApiDoorNumber) = Low16(ReadNumber(NextItem(line, at, true)));
    s.string(kApiBoardId) = NextItem(line, at, false);
  }
  {
    std::string line = ReadWholeLine(file);
    size_t at = 0;
    s.string(kApiPacketDate) = NextItem(line, at, false);
    s.string(kApiPacketTime) = NextItem(line, at, false);
  }
  std::string user = ReadWholeLine(file);
  s.string(kApiUserName) = trim_user_name ? TrimRight(user) : user;
  ReadWholeLine(file);  // menu name
  s.integer(kApiControlLine9) = Low16(NumberItem(ReadWholeLine(file)));
  s.integer(kApiPacketTotal) = Low16(NumberItem(ReadWholeLine(file)));
  return NumberItem(ReadWholeLine(file));
}

bool TablesReady(const ConferenceTables& t) {
  return t.entry.size() == static_cast<size_t>(kConferenceSlots) &&
         t.name.size() == static_cast<size_t>(kConferenceSlots) &&
         t.sorted.size() == static_cast<size_t>(kConferenceSlots);
}

bool InTable(int32_t conference) {
  return conference >= 0 && conference <= kHighestConferenceIndex;
}

int32_t EntryValue(int64_t position) {
  return static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX));
}

uint32_t AddToChecksum(uint32_t crc, const std::string& text) {
  return Crc32(text.data(), text.size(), crc);
}

// Puts a conference not yet listed at its place in ascending order; a full list takes no more.
void InsertSorted(ConferenceTables& t, int32_t conference) {
  int last = t.sorted_last_index;
  if (last >= kHighestConferenceIndex) return;
  int i = 0;
  while (i <= last && t.sorted[i] <= conference) ++i;
  for (int k = last; k >= i; --k) t.sorted[k + 1] = t.sorted[k];
  t.sorted[i] = static_cast<int16_t>(conference);
  t.sorted_last_index = last + 1;
}

// A bulletin file line: the file comes over from the work directory when newer, and a picture
// of the same stem replaces it on a VGA display. Names that are not plain file names, and names
// of the reader's and this program's own files or of programs, touch no file.
void TakeBulletinLine(Context& ctx, LineReader& reader, int slot) {
  std::string name = reader.TakeLine();
  if (IsPlainFileName(name) && !IsReservedFileName(name, ctx.state.string(kApiConfigName))) {
    const std::string& work = ctx.state.string(kApiWorkDir);
    const std::string& settings = ctx.state.string(kApiSettingsDir);
    if (IsNewer(work + name, settings + name)) {
      TakeOverFile(ctx.memory, ctx.packet, work + name, settings + name);
    }
    if (IsVgaDisplay()) {
      std::string stem = name.substr(0, name.find('.'));
      if (FileExists(settings + stem + ".GIF")) name = stem + ".GIF";
    }
  }
  ctx.state.string(slot) = name;
}

void TakeBulletinLines(Context& ctx, LineReader& reader) {
  TakeBulletinLine(ctx, reader, kApiWelcomeFile);
  TakeBulletinLine(ctx, reader, kApiNewsFile);
  TakeBulletinLine(ctx, reader, kApiGoodbyeFile);
}

// One conference of a list: the position of its number line, its number and its name. `pos`
// moves past both lines (counted with CR LF ends); the name joins the checksum.
struct ListedConference {
  int64_t entry;
  int32_t number;
  std::string name;
};

// The first conference-number line of a list that holds no number (a producer that leaves the
// numbers out shifts every line after them).
struct ListCheck {
  int conferences = 0;
  int bad_line = 0;  // 0 while every number line held a number
  std::string bad_text;

  void Look(const std::string& number_line) {
    const int line = 12 + 2 * conferences++;
    if (bad_line != 0 || IsNumberLine(number_line)) return;
    bad_line = line;
    bad_text = number_line;
  }
  static bool IsNumberLine(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const size_t last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
    if (text[0] == '&') return true;
    if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  }
  // One line naming the control file and its conference lines, when a number line held none.
  void Report(Context& ctx, const std::string& file_words) const {
    if (bad_line == 0) return;
    ReportProblem(ctx, file_words + ": the conference lines 12-" +
                           std::to_string(11 + 2 * conferences) +
                           " should give each conference's number and then its name, but line " +
                           std::to_string(bad_line) + " is \"" + PrintableName(bad_text) +
                           "\", not a number; conferences may be numbered and named wrongly");
  }
};

ListedConference TakeConference(LineReader& reader, int64_t& pos, uint32_t& crc, ListCheck& check) {
  ListedConference c;
  c.entry = pos;
  std::string number = reader.TakeLine();
  check.Look(number);
  pos += static_cast<int64_t>(number.size()) + 2;
  c.number = ReadNumber(number);
  c.name = reader.TakeLine();
  pos += static_cast<int64_t>(c.name.size()) + 2;
  // The base keeps every conference a packet ever listed: long names would let packets grow it
  // without end, so a name is kept, and compared, cut to the longest a line of the reader holds.
  if (c.name.size() > kLongestConferenceName) c.name.resize(kLongestConferenceName);
  crc = AddToChecksum(crc, c.name);
  return c;
}

// The further user names, when the file goes on after the bulletin lines.
void TakeFurtherNames(Context& ctx, LineReader& reader, uint32_t& crc) {
  if (reader.at_end()) return;
  // A count below 0 takes no name and still counts on from itself: -1 leaves no name at all.
  int32_t listed = std::min(ReadNumber(reader.TakeLine()), kMaxListedNames);
  for (int i = 1; i <= listed; ++i) {
    std::string name = reader.TakeLine();
    crc = AddToChecksum(crc, name);
    if (i <= kMaxFurtherNames) ctx.state.string(kApiUserName + i) = std::move(name);
  }
  int32_t kept = std::min(listed, kMaxFurtherNames);
  ctx.state.integer(kApiUserNameCount) = static_cast<int16_t>(kept + 1);
}

}  // namespace

std::string OversizedTextFile(const std::string& dir) {
  if (FileSizeOf(dir + "CONTROL.DAT") > kLargestControlFile) {
    return "CONTROL.DAT is over " + std::to_string(kLargestControlFile >> 20) + " MiB";
  }
  std::vector<char> block(kScanBlock);
  for (const char* name : kLineFiles) {
    DosFile file;
    if (file.Open(dir + name, FileAccess::kRead) != kDosOk) continue;
    int64_t line = 0;
    uint32_t got = 0;
    while (file.Read(block.data(), kScanBlock, &got) == kDosOk && got > 0) {
      for (uint32_t i = 0; i < got; ++i) {
        line = block[i] == '\r' || block[i] == '\n' ? 0 : line + 1;
        if (line > kLongestLine) {
          return std::string(name) + " has a line over " + std::to_string(kLongestLine >> 20) +
                 " MiB";
        }
      }
    }
  }
  return "";
}

std::string ReadWholeLine(DosFile& file) {
  std::string line;
  int64_t block_start = file.Position();
  char buffer[512];
  while (true) {
    uint32_t got = 0;
    if (file.Read(buffer, sizeof buffer, &got) != kDosOk || got == 0) return line;
    std::string_view block(buffer, got);
    size_t cr = block.find('\r');
    if (cr == std::string_view::npos) {
      line.append(block);
      block_start += got;
      continue;
    }
    line.append(block.substr(0, cr));
    int64_t next = block_start + static_cast<int64_t>(cr) + 1;
    if (cr + 1 < got) {
      if (block[cr + 1] == '\n') ++next;
    } else {
      char after = 0;
      uint32_t one = 0;
      if (file.Read(&after, 1, &one) == kDosOk && one == 1 && after == '\n') ++next;
    }
    file.Seek(next);
    return line;
  }
}

void LoadBaseConferenceList(Context& ctx) {
  ConferenceTables& t = ctx.conferences;
  SharedState& s = ctx.state;
  t.sorted_last_index = 0;
  t.highest = 0;

  const std::string base_dir = s.string(kApiBaseDir);
  const std::string settings_dir = s.string(kApiSettingsDir);
  std::string main_name = base_dir + "CONTROL.DAT";
  if (!FileExists(main_name)) {
    main_name = settings_dir + "CONTROL.DAT";
    if (!FileExists(main_name)) return;
  }
  DosFile main_file;
  if (main_file.Open(main_name, FileAccess::kRead) != kDosOk) return;
  int32_t last = ReadHeaderLines(ctx, main_file, true);
  const int64_t main_after_header = main_file.Position();

  // A base whose own list is marked empty (-1) takes its list from "CONTROL.ALT".
  DosFile alt_file;
  bool from_alt = false;
  std::string alt_name = base_dir + "CONTROL.ALT";
  if (!FileExists(alt_name)) alt_name = settings_dir + "CONTROL.ALT";
  if (last < 0 && FileExists(alt_name) && alt_file.Open(alt_name, FileAccess::kRead) == kDosOk) {
    for (int i = 0; i < 10; ++i) ReadWholeLine(alt_file);
    last = NumberItem(ReadWholeLine(alt_file));
    from_alt = true;
  }
  last = std::clamp(last, -1, kMaxLastIndex);

  DosFile& list_file = from_alt ? alt_file : main_file;
  int64_t pos = list_file.Position() + 1;
  uint32_t crc = AddToChecksum(0, s.string(kApiUserName));
  const bool ready = TablesReady(t);
  LineReader reader;
  reader.Start(list_file);
  int listed = 0;
  ListCheck check;
  for (int i = 0; i <= last; ++i) {
    ListedConference c = TakeConference(reader, pos, crc, check);
    if (!ready || !InTable(c.number)) continue;
    t.highest = std::max(t.highest, static_cast<int>(c.number));
    t.entry[c.number] = EntryValue(c.entry);
    t.name[c.number] = std::move(c.name);
    t.sorted[listed++] = static_cast<int16_t>(c.number);
  }
  t.sorted_last_index = listed - 1;
  check.Report(ctx, "the base's control file " + PrintablePath(from_alt ? alt_name : main_name));

  if (from_alt) {
    main_file.Seek(main_after_header);
    reader.Start(main_file);
  }
  TakeBulletinLines(ctx, reader);
  TakeFurtherNames(ctx, reader, crc);
  reader.Stop();

  t.base_checksum = crc;
  s.integer(kApiSortedLastIndex) = static_cast<int16_t>(t.sorted_last_index);
  ctx.base_list_file = std::move(list_file);
  s.integer(kApiBaseListFile) = kOpenFileMarker;
}

void ReadPacketControlFile(Context& ctx) {
  ConferenceTables& t = ctx.conferences;
  SharedState& s = ctx.state;
  const std::string path = s.string(kApiWorkDir) + "CONTROL.DAT";
  DosFile file;
  if (int rc = file.Open(path, FileAccess::kRead); rc != kDosOk) {
    ctx.packet.CheckRead(rc, path);
    return;
  }
  int64_t count = static_cast<int64_t>(ReadHeaderLines(ctx, file, false)) + 1;
  count = std::min<int64_t>(count, kMaxLastIndex);

  t.highest = 0;
  int64_t pos = file.Position() + 1;
  uint32_t crc = AddToChecksum(0, s.string(kApiUserName));
  const bool ready = TablesReady(t);
  LineReader reader;
  reader.Start(file);
  ListCheck check;
  for (int64_t n = 0; n < count; ++n) {
    ListedConference c = TakeConference(reader, pos, crc, check);
    // Numbers outside the table (above 16377 or negative) count in the checksum only.
    if (!ready || !InTable(c.number)) continue;
    t.highest = std::max(t.highest, static_cast<int>(c.number));
    if (t.entry[c.number] == 0) InsertSorted(t, c.number);
    t.entry[c.number] = -EntryValue(c.entry);
    t.name[c.number] = std::move(c.name);
  }
  t.end_of_list = pos;
  check.Report(ctx, "packet " + PrintableName(ctx.packet.path) + ": its control file CONTROL.DAT");

  TakeBulletinLines(ctx, reader);
  TakeFurtherNames(ctx, reader, crc);
  reader.Stop();

  t.packet_checksum = crc;
  ctx.packet_control_file = std::move(file);
  s.integer(kApiPacketControlFile) = kOpenFileMarker;
}

}  // namespace brax
