#include "import/import.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "control/run_report.h"
#include "control/text.h"
#include "import/conference_label.h"
#include "import/index_builder.h"
#include "import/message_base.h"
#include "import/message_starts.h"
#include "import/packet_window.h"
#include "packet/new_files.h"
#include "packet/qwk.h"
#include "platform/dos_path.h"
#include "platform/host.h"
#include "platform/write_behind.h"
#include "screen/toolkit.h"
#include "setup/setup.h"

namespace brax {

namespace {

constexpr uint32_t kCopyBufferSize = 30720;
// The copy buffer moves along a block of this many of its size, and the block is written when it
// is full or a flush is forced: the same bytes in the same order, in an eighth of the writes.
constexpr uint32_t kCopiesABlock = 8;
// The message file is pushed to the disk as it grows, so the flush at the packet's end waits only
// for the tail.
constexpr int64_t kPushEvery = 4 << 20;
// Copy blocks written behind while the next is filled, besides the one being filled.
constexpr int kBehindBuffers = 3;
constexpr int kIndexBufferRecords = 1000;
constexpr uint32_t kIndexBufferBytes = kIndexBufferRecords * kIndexRecordSize;
constexpr int kNameWidth = 25;
constexpr int kFirstListRow = 8;
constexpr int kLastListRow = 22;
// An index record holds block numbers below 2^24 exactly; the base never grows past that.
constexpr int64_t kHighestBlockNumber = (int64_t{1} << 24) - 1;

// The list of the list screen. Lines are collected and drawn in batches: only the lines that
// stay visible are written and the area scrolls once per batch, which leaves the same screen as
// drawing each line on its own at a fraction of the cost.
class ListPane {
 public:
  static constexpr int kRows = kLastListRow - kFirstListRow;  // rows 9-22
  static constexpr int kBatch = 256;

  // A stored message: To, From and Subject of its header.
  void AddMessage(const MessageHeader& header) {
    Line& line = Next();
    line.invalid = false;
    line.header = header;
  }
  // A header that is not valid: message 9.
  void AddInvalid() { Next().invalid = true; }

  // Draws what is waiting; `total` goes to the count field when given.
  void Flush(Context& ctx, const std::string& invalid_text, const int32_t* total) {
    if (pending_ > 0) {
      int fit = std::min(pending_, kLastListRow - row_);
      int scroll = pending_ - fit;
      int first_row = row_ + 1;
      if (scroll > 0) {
        ScrollUp(ctx, kFirstListRow + 1, 6, kLastListRow, 75, std::min(scroll, kRows));
        first_row -= scroll;
      }
      row_ = std::min(row_ + pending_, kLastListRow);
      // Line i of the batch (0-based) lands on first_row + i; the ring holds the last `kept`.
      int kept = std::min(pending_, kRows);
      for (int j = 0; j < kept; ++j) {
        int row = first_row + pending_ - kept + j;
        if (row <= kFirstListRow) continue;
        const Line& line = ring_[(start_ + j) % kRows];
        if (line.invalid) {
          // A 70-character field: columns 7-76, over the list window's right frame.
          PutText(ctx, FitText(invalid_text, 70), row, 7, kKeepAttr);
        } else {
          PutText(ctx, line.header.Field(kHdrTo, 20), row, 7, kKeepAttr);
          PutText(ctx, line.header.Field(kHdrFrom, 20), row, 29, kKeepAttr);
          PutText(ctx, line.header.Field(kHdrSubject, 25), row, 51, kKeepAttr);
        }
      }
      pending_ = 0;
      start_ = 0;
    }
    if (total != nullptr) ShowRunTotal(ctx, *total);
  }

  bool full() const { return pending_ >= kBatch; }

 private:
  struct Line {
    bool invalid = false;
    MessageHeader header;
  };

  // Only the last kRows lines of a batch can stay on the screen; earlier ones are overwritten.
  Line& Next() {
    int slot;
    if (pending_ < kRows) {
      slot = (start_ + pending_) % kRows;
    } else {
      slot = start_;
      start_ = (start_ + 1) % kRows;
    }
    ++pending_;
    return ring_[slot];
  }

  Line ring_[kRows];
  int start_ = 0;    // ring slot of the first line kept of the batch
  int pending_ = 0;  // lines of the batch, including those already pushed out of the ring
  int row_ = kFirstListRow;
};

// Everything one packet's import works with.
struct PacketImport {
  explicit PacketImport(Context& ctx_in, ImportRun& run_in) : ctx(ctx_in), run(run_in) {}

  Context& ctx;
  ImportRun& run;
  std::string work_dir;
  std::string base_dir;
  std::string import_date;  // "MM-DD-YYYY  " for header bytes 96-107
  std::vector<std::string> names;
  bool marks_from_bitmap = false;  // API integer 78 is 1 or more
  bool read_all = false;

  DosFile database;
  ConferenceRecord record;
  int current_conference = -1;
  int32_t conference_count = 0;

  DosFile packet_messages;
  PacketWindow window;
  int64_t packet_length = 0;
  int64_t text_position = 0;  // where the text of the header just read starts
  std::array<uint8_t, kBlockSize> producer{};

  MemoryBlock copy_buffer;  // the block the copy buffer moves along
  uint32_t staged = 0;      // bytes of earlier flushes that wait in the block, before the buffer
  uint32_t fill = 0;
  bool forced_flush = false;
  DosFile base_messages;
  bool base_messages_open = false;
  bool base_failed = false;  // the base message file could not be opened
  int64_t base_blocks = 0;
  int64_t written_to = 0;  // where the next write to the base message file lands
  int64_t pushed_to = 0;   // the base message file is pushed to the disk up to here
  WriteBehind behind;      // writes the full copy buffers when it could be started
  int32_t taken = 0;       // messages taken from this packet (not cut to 16 bits)
  int64_t overrun = 0;     // bytes of messages stored past the start of another

  std::vector<uint8_t> read_buffer;
  std::vector<uint8_t> write_buffer;
  int write_count = 0;
  DosFile base_index;

  DosFile personal_index;
  bool personal_open = false;
  std::vector<uint8_t> personal_buffer;
  int32_t personal_count = 0;

  ListPane list;
  bool total_changed = false;  // a message was stored since the count was last shown
  std::string invalid_text;    // message 9, shown for a header that is not valid
};

// Writes the block's flushed bytes: handed to the writing thread, or written in line.
void WriteCopyBlock(PacketImport& im) {
  if (im.behind.started()) {
    im.behind.HandOver(im.copy_buffer, im.staged);
    im.ctx.packet.Check(im.behind.status(), im.base_messages.host_path());
  } else {
    im.ctx.packet.Check(im.base_messages.Write(im.copy_buffer.data(), im.staged),
                        im.base_messages.host_path());
    im.written_to += im.staged;
    if (im.written_to - im.pushed_to >= kPushEvery) {
      im.base_messages.StartWriteback(im.pushed_to, im.written_to - im.pushed_to);
      im.pushed_to = im.written_to;
    }
  }
  im.staged = 0;
}

void FlushCopyBuffer(PacketImport& im) {
  if (im.fill >= kCopyBufferSize || im.forced_flush) {
    im.staged += im.fill;
    im.fill = 0;
    if (im.staged != 0 &&
        (im.forced_flush || im.staged + kCopyBufferSize > im.copy_buffer.size())) {
      WriteCopyBlock(im);
    }
  }
  im.forced_flush = false;
}

// Where the copy buffer's next byte goes.
uint8_t* CopyPosition(PacketImport& im) { return im.copy_buffer.data() + im.staged + im.fill; }

void WriteIndexBuffer(PacketImport& im) {
  if (im.write_count > 0) {
    im.ctx.packet.Check(
        im.base_index.Write(im.write_buffer.data(),
                            static_cast<uint32_t>(im.write_count * kIndexRecordSize)),
        im.base_index.host_path());
  }
  im.write_count = 0;
}

void FlushPersonalBuffer(PacketImport& im) {
  if (!im.personal_buffer.empty()) {
    im.ctx.packet.Check(im.personal_index.Write(im.personal_buffer.data(),
                                                static_cast<uint32_t>(im.personal_buffer.size())),
                        im.personal_index.host_path());
  }
  im.personal_buffer.clear();
}

// Opens the base message file at the first message taken from the packet.
void OpenBaseMessages(PacketImport& im) {
  std::string path = im.base_dir + "MESSAGES.DAT";
  int64_t size = FileSizeOf(path);
  im.base_blocks = size > 0 ? size / kBlockSize : 0;
  int rc = im.base_blocks >= 1 ? im.base_messages.Open(path, FileAccess::kReadWrite)
                               : im.base_messages.Create(path);
  if (rc == kDosOk && !im.ctx.packet.NoteCreated(path)) im.base_messages.Close();
  im.base_messages_open = im.base_messages.is_open();
  im.ctx.packet.Check(rc, path);
  if (!im.base_messages_open) return;
  if (im.base_blocks == 0) {
    im.ctx.packet.Check(im.base_messages.Write(im.producer.data(), kBlockSize), path);
    im.base_blocks = 1;
  }
  // Append after the last whole block, so a torn block at the end never shifts the numbering.
  im.base_messages.Seek(im.base_blocks * kBlockSize);
  im.written_to = im.pushed_to = im.base_blocks * kBlockSize;
  // Without a second thread the copy buffer is written in line.
  im.behind.Start(im.ctx.memory, &im.base_messages, im.written_to, im.copy_buffer, kBehindBuffers);
}

// Brings the list and the total count on the screen up to date.
void ShowList(PacketImport& im) {
  im.list.Flush(im.ctx, im.invalid_text, im.total_changed ? &im.run.total : nullptr);
  im.total_changed = false;
}

// Whether the To field, in upper case, equals one of the user's names (all 25 characters).
bool IsPersonal(const PacketImport& im, const MessageHeader& header) {
  const uint8_t* to = header.bytes.data() + kHdrTo;
  for (const std::string& name : im.names) {
    bool same = true;
    for (int i = 0; i < kNameWidth && same; ++i) {
      uint8_t c = to[i];
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
      same = c == static_cast<uint8_t>(name[i]);
    }
    if (same) return true;
  }
  return false;
}

void AddPersonalRecord(PacketImport& im, const std::array<uint8_t, kIndexRecordSize>& rec) {
  if (!im.personal_open) {
    int rc = im.personal_index.OpenOrCreate(im.base_dir + "PERSONAL.NDX");
    im.ctx.packet.Check(rc, im.base_dir + "PERSONAL.NDX");
    if (rc != kDosOk || !im.ctx.packet.NoteCreated(im.base_dir + "PERSONAL.NDX")) {
      im.personal_index.Close();
      return;
    }
    im.personal_open = true;
    // Records go after the last whole record.
    int64_t length = im.personal_index.Length();
    im.personal_index.Seek((length > 0 ? length / kIndexRecordSize : 0) * kIndexRecordSize);
  }
  im.personal_buffer.insert(im.personal_buffer.end(), rec.begin(), rec.end());
  if (im.personal_buffer.size() >= kIndexBufferBytes) FlushPersonalBuffer(im);
  ++im.personal_count;
  ++im.run.personal;
}

// Appends the message whose header was just read (the packet file stands at its text).
void StoreMessage(PacketImport& im, MessageHeader& header, int32_t blocks) {
  if (im.marks_from_bitmap) {
    header.bytes[kHdrMarks] = 0;
    header.bytes[kHdrMarks + 1] = 0;
  }
  header.SetConference(static_cast<int16_t>(im.current_conference));
  header.SetField(kHdrPassword, 12, im.import_date);

  im.list.AddMessage(header);

  // The block is another one after each flush that hands it to the writer.
  std::memcpy(CopyPosition(im), header.bytes.data(), kBlockSize);
  im.fill += kBlockSize;
  FlushCopyBuffer(im);

  int64_t remaining = static_cast<int64_t>(blocks - 1) * kBlockSize;
  while (remaining > 0) {
    uint32_t chunk = static_cast<uint32_t>(
        std::min<int64_t>({remaining, kCopyBufferSize, kCopyBufferSize - im.fill}));
    uint8_t* buffer = CopyPosition(im);
    const uint32_t got = im.window.ReadAt(im.text_position, buffer, chunk);
    im.text_position += chunk;
    if (got < chunk) {
      // The file was checked to hold the whole text; should it still come short, blanks keep
      // the base a whole sequence of messages.
      std::memset(buffer + got, ' ', chunk - got);
    }
    remaining -= chunk;
    im.fill += chunk;
    FlushCopyBuffer(im);
  }

  ++im.run.total;
  im.total_changed = true;
  if (++im.conference_count == 1) im.run.conferences.insert(im.current_conference);
  ++im.base_blocks;
  auto rec = MakeIndexRecord(static_cast<int32_t>(im.base_blocks));
  std::memcpy(im.write_buffer.data() + im.write_count * kIndexRecordSize, rec.data(),
              kIndexRecordSize);
  if (++im.write_count == kIndexBufferRecords) WriteIndexBuffer(im);
  im.base_blocks += blocks - 1;
  if (im.list.full()) ShowList(im);

  if (IsPersonal(im, header)) AddPersonalRecord(im, rec);
}

// Reads the header an index record points to; false (nothing stored) when the header is not
// valid or the message does not lie whole inside the packet's message file.
bool ReadIndexedHeader(PacketImport& im, int32_t block, MessageHeader& header) {
  // Block 1 is the producer block, and block 0 or below names no block at all.
  if (block < 2) return false;
  int64_t offset = static_cast<int64_t>(block - 1) * kBlockSize;
  if (offset + kBlockSize > im.packet_length) return false;
  if (im.window.ReadAt(offset, header.bytes.data(), kBlockSize) != kBlockSize) return false;
  im.text_position = offset + kBlockSize;
  int32_t blocks = header.BlockCount();
  uint8_t flag = header.ActiveFlag();
  if (blocks < 1 || (flag != kFlagActive && flag != kFlagDeleted)) return false;
  return offset + static_cast<int64_t>(blocks) * kBlockSize <= im.packet_length;
}

bool CarriesReadMark(const PacketImport& im, const MessageHeader& header) {
  if (!im.marks_from_bitmap) return (header.bytes[kHdrMarks] & 0x80) != 0;
  if (!im.ctx.read_bitmap) return false;
  auto m = static_cast<int16_t>(header.bytes[kHdrMarks] | (header.bytes[kHdrMarks + 1] << 8));
  return m >= 1 && BitmapReadMark(im.ctx, m);
}

void SaveConferenceRecord(PacketImport& im) {
  im.record.SetOptionBit(15, true);
  im.record.SetNewCount(im.record.NewCount() + im.conference_count);
  im.ctx.packet.Check(WriteConferenceRecord(im.database, im.current_conference + 2, im.record),
                      im.database.host_path());
}

// Loads the record of `conference`, extending the settings file when it has none yet.
bool LoadConferenceRecord(PacketImport& im, int conference) {
  if (ReadConferenceRecord(im.database, conference + 2, im.record)) return true;
  EnsureConferenceRecords(im.ctx, conference);
  return ReadConferenceRecord(im.database, conference + 2, im.record);
}

}  // namespace

int ConferenceOfIndexName(const std::string& name_part) {
  int64_t number = 0;
  size_t i = 0;
  while (i < name_part.size() && name_part[i] >= '0' && name_part[i] <= '9') {
    number = std::min<int64_t>(number * 10 + (name_part[i] - '0'), kHighestConferenceIndex + 1);
    ++i;
  }
  if (name_part != "000" && number < 1) return -1;
  if (number > kHighestConferenceIndex) return -1;
  // The base file is named after this part, so it must stay a plain file name.
  for (unsigned char c : name_part) {
    if (c < 0x20 || c == 0x7F || IsPathSeparator(static_cast<char>(c)) || c == ':') return -1;
  }
  return static_cast<int>(number);
}

namespace {

// Tells the window where the messages of every conference index start, so that a walk that
// jumps (conferences interleaved) reads each message in one piece.
void MarkMessageStarts(PacketImport& im) {
  ForEachIndexedBlock(im.work_dir, im.packet_length,
                      [&im](int64_t block) { im.window.MarkMessageStart(block * kBlockSize); });
}

void ImportIndexFile(PacketImport& im, const std::string& file_name) {
  Context& ctx = im.ctx;
  std::string name_part = file_name.substr(0, file_name.find('.'));
  int conference = ConferenceOfIndexName(name_part);
  if (conference < 0) return;

  if (conference != im.current_conference) {
    if (im.current_conference >= 0) SaveConferenceRecord(im);
    im.current_conference = -1;
    im.conference_count = 0;
    if (!LoadConferenceRecord(im, conference)) return;
    im.current_conference = conference;
  }
  if (!im.record.OptionBit(0)) {
    const int64_t records = FileSizeOf(im.work_dir + file_name) / kIndexRecordSize;
    im.run.passed.not_imported += static_cast<int32_t>(std::max<int64_t>(records, 0));
    return;
  }

  std::string base_index_path = im.base_dir + name_part + ".NDX";
  DosFile packet_index;
  if (int rc = packet_index.Open(im.work_dir + file_name, FileAccess::kRead); rc != kDosOk) {
    ctx.packet.CheckRead(rc, im.work_dir + file_name);
    return;
  }

  const bool listed = conference < static_cast<int>(ctx.conferences.entry.size()) &&
                      ctx.conferences.entry[conference] != 0;
  if (listed) {
    ShowList(im);
    PutText(ctx, FitText(TrimLeft(ConferenceLabel(ctx, conference)), 17), 5, 36,
            ctx.ColourOr(0x1B, 0x0F));
  }

  int taken_here = 0;
  im.write_count = 0;
  bool give_up = false;
  while (!give_up) {
    uint32_t got = 0;
    ctx.packet.CheckRead(packet_index.Read(im.read_buffer.data(), kIndexBufferBytes, &got),
                         im.work_dir + file_name);
    int records = static_cast<int>(got / kIndexRecordSize);
    if (records == 0) break;
    for (int r = 0; r < records && !give_up && !ctx.packet.failed(); ++r) {
      const uint8_t* rec = im.read_buffer.data() + r * kIndexRecordSize;
      int32_t block = MbfToLong(rec);
      MessageHeader header;
      if (!ReadIndexedHeader(im, block, header)) {
        ++im.run.passed.invalid;
        im.list.AddInvalid();
        if (im.list.full()) ShowList(im);
        continue;
      }
      if (CarriesReadMark(im, header) && !im.read_all) {
        ++im.run.passed.read;
        continue;
      }

      if (im.taken == 0) {
        OpenBaseMessages(im);
        // Without the base message file nothing could be stored: the packet stays as it is.
        if (!im.base_messages_open) {
          im.base_failed = true;
          give_up = true;
          continue;
        }
      }
      ++im.taken;
      if (ctx.packet.messages_taken < 0xFFFF) ++ctx.packet.messages_taken;

      if (++taken_here == 1) {
        const int rc = im.base_index.OpenOrCreate(base_index_path);
        if (rc != kDosOk || !ctx.packet.NoteCreated(base_index_path)) {
          // A message taken and not stored would be lost: the packet is rolled back.
          ctx.packet.Check(rc, base_index_path);
          im.base_index.Close();
          taken_here = 0;
          give_up = true;
          continue;
        }
        // After the last whole record, so a torn record never shifts the ones that follow.
        int64_t length = im.base_index.Length();
        im.base_index.Seek((length > 0 ? length / kIndexRecordSize : 0) * kIndexRecordSize);
      }
      int32_t blocks = header.BlockCount();
      if (blocks < 2) {
        ++im.run.passed.one_block;
        continue;
      }
      if (im.base_blocks + blocks > kHighestBlockNumber) {
        // Past this, index records could not address the message: the base must be packed.
        ctx.packet.Fail(PacketFault::kBaseFull, im.base_dir + "MESSAGES.DAT");
        continue;
      }
      // A message that runs over the start of another takes more than the disk was found to
      // need; past what it had to spare, the packet is rolled back before the disk fills.
      im.overrun += im.window.starts().BytesPastNextStart(im.text_position - kBlockSize,
                                                          int64_t{blocks} * kBlockSize);
      if (im.overrun > 0 && im.overrun > ctx.packet.spare_space) {
        ctx.packet.Fail(PacketFault::kNoSpace, im.base_dir + "MESSAGES.DAT");
        continue;
      }
      StoreMessage(im, header, blocks);
      if (!listed) ++im.run.passed.unlisted;
    }
  }
  if (taken_here >= 1) {
    WriteIndexBuffer(im);
    im.base_index.Close();
  }
  packet_index.Close();
  ShowList(im);
}

}  // namespace

void ShowRunTotal(Context& ctx, int32_t total) {
  const std::string field = total > 0 ? RightAlign(std::to_string(total), 5) : std::string(5, ' ');
  PutText(ctx, field, 5, 70, ctx.ColourOr(0x1B, 0x0F));
}

void DrawListScreen(Context& ctx) {
  DrawWindow(ctx, "", "", 1, 1, 25, 80, 32, 0x70, false);
  DrawWindow(ctx, "", "", 4, 5, 23, 76, 1, ctx.ColourOr(0x1F, 0x0F), true);
  DrawProductHeading(ctx);
  std::string separator = "\xC3" + std::string(70, '\xC4') + "\xB4";
  PutText(ctx, separator, 6, 5, kKeepAttr);
  PutText(ctx, separator, 8, 5, kKeepAttr);
  for (int column : {28, 53}) {
    PutText(ctx, "\xC2", 4, column, kKeepAttr);
    PutText(ctx, "\xB3", 5, column, kKeepAttr);
    PutText(ctx, "\xC1", 6, column, kKeepAttr);
  }
  PutText(ctx, std::string(70, ' '), 7, 6, ctx.ColourOr(0x30, 0x70));
  PutText(ctx, ctx.Msg(32), 5, 30, ctx.ColourOr(0x1E, 0x07));
  PutText(ctx, ctx.Msg(33), 7, 7, kKeepAttr);
  PutText(ctx, ctx.Msg(34), 7, 29, kKeepAttr);
  PutText(ctx, ctx.Msg(35), 7, 51, kKeepAttr);
  FillRect(ctx, 9, 6, 22, 75, ctx.ColourOr(0x1B, 0x0F), ' ');
}

std::vector<std::string> BaseFilesTheImportMayMake(Context& ctx) {
  const std::string base_dir = ctx.state.string(kApiBaseDir);
  // The personal index too: the user's names may come with the packet's control file.
  std::vector<std::string> names = {base_dir + "MESSAGES.DAT", base_dir + "IMPORT",
                                    base_dir + "PERSONAL.NDX"};
  for (const DirEntry& entry : FindFiles(ctx.state.string(kApiWorkDir) + "*.NDX", kAttrAnyFile)) {
    const std::string name_part = entry.name.substr(0, entry.name.find('.'));
    if (ConferenceOfIndexName(name_part) >= 0) names.push_back(base_dir + name_part + ".NDX");
  }
  return names;
}

void ImportPacketMessages(Context& ctx) {
  ImportRun run;
  ImportPacketMessages(ctx, run);
}

void ImportPacketMessages(Context& ctx, ImportRun& run) {
  SharedState& state = ctx.state;
  PacketImport im(ctx, run);
  im.work_dir = state.string(kApiWorkDir);
  im.base_dir = state.string(kApiBaseDir);

  std::string packet_messages_path = im.work_dir + "MESSAGES.DAT";
  state.string(kApiPacketMessages) = packet_messages_path;
  if (FileSizeOf(packet_messages_path) > 3 * kBlockSize && !FileExists(im.work_dir + "*.NDX")) {
    // The index files built here are the packet's from the moment each is made.
    ctx.packet.Check(ctx.packet.changes().NoteWorkFilesToMake(im.work_dir, "*.NDX"), im.work_dir);
    if (ctx.packet.failed()) return;
    if (const int64_t unread = BuildPacketIndexes(ctx); unread > 0) {
      const int64_t read_blocks = (FileSizeOf(packet_messages_path) - unread) / kBlockSize;
      ReportPacketNote(ctx, std::to_string(unread) + " bytes of MESSAGES.DAT past block " +
                                std::to_string(read_blocks) +
                                " not read (a header without a usable block count)");
    }
    // The built index files go with the unpacked ones; the base files they call for are made.
    ctx.packet.Check(ctx.packet.changes().NoteUnpacked(), im.work_dir);
    ctx.packet.Check(ctx.packet.changes().MakeFiles(BaseFilesTheImportMayMake(ctx)), im.base_dir);
    if (ctx.packet.failed()) return;
  }

  std::string database_path = DatabasePath(ctx);
  if (!FileExists(database_path)) {
    EnsureConferenceRecords(ctx, ctx.conferences.highest);
    if (state.switch_value(kSwitchSetupOnNewBase) != 0) RunConferenceSettingsEditor(ctx);
  }
  if (!FileExists(database_path)) return;

  // The user's names, upper case and exactly 25 characters, as the To field is compared.
  int name_count = std::clamp<int>(state.integer(kApiUserNameCount), 0, kMaxUserNames);
  for (int i = 0; i < name_count; ++i) {
    std::string& name = state.string(kApiUserName + i);
    name = FitText(ToUpperAscii(name), kNameWidth);
    im.names.push_back(name);
  }

  EnsureConferenceRecords(ctx, ctx.conferences.highest);

  if (int rc = im.database.Open(database_path, FileAccess::kReadWrite); rc != kDosOk) {
    ctx.packet.Check(rc, database_path);
    return;
  }
  im.copy_buffer = ctx.memory.Allocate(kCopyBufferSize * kCopiesABlock);
  // Short of memory, the block is the copy buffer alone.
  if (!im.copy_buffer) im.copy_buffer = ctx.memory.Allocate(kCopyBufferSize);
  if (!im.copy_buffer) {
    im.database.Close();
    return;
  }
  im.read_buffer.assign(kIndexBufferBytes, 0);
  im.write_buffer.assign(kIndexBufferBytes, 0);
  im.personal_buffer.reserve(kIndexBufferBytes);
  im.marks_from_bitmap = state.integer(kApiPacketTotal) >= 1;
  im.read_all = ctx.options.read_all;
  im.import_date = FormatDate(Now()) + "  ";
  im.invalid_text = ctx.Msg(9);

  std::vector<DirEntry> index_files = FindFiles(im.work_dir + "*.NDX", kAttrAnyFile);
  if (!index_files.empty()) {
    int rc = im.packet_messages.Open(packet_messages_path, FileAccess::kRead);
    if (rc != kDosOk && FileExists(packet_messages_path)) {
      ctx.packet.CheckRead(rc, packet_messages_path);
    }
    if (rc == kDosOk) {
      uint32_t got = 0;
      ctx.packet.CheckRead(im.packet_messages.Read(im.producer.data(), kBlockSize, &got),
                           packet_messages_path);
      if (got == kBlockSize && !ctx.packet.failed()) {
        im.packet_length = im.packet_messages.Length();
        im.window.Attach(&im.packet_messages);
        MarkMessageStarts(im);
        for (const DirEntry& entry : index_files) {
          if (im.base_failed || ctx.packet.failed()) break;
          ImportIndexFile(im, entry.name);
        }
        // A message that could not be read was passed over or stored short: nothing is kept.
        ctx.packet.CheckRead(im.window.status(), packet_messages_path);
      }
    }
    im.packet_messages.Close();
    if (im.taken > 0) {
      if (im.base_messages_open) {
        im.forced_flush = true;
        FlushCopyBuffer(im);
        if (im.behind.started()) {
          im.ctx.packet.Check(im.behind.Finish(), im.base_messages.host_path());
        }
        im.base_messages.Close();
      }
      DosFile log;
      int rc = log.OpenOrCreate(im.base_dir + "IMPORT");
      if (rc == kDosOk && ctx.packet.NoteCreated(im.base_dir + "IMPORT")) {
        DateTime now = Now();
        std::string line = FormatDate(now) + " " + FormatTime(now) + "\r\n";
        log.SeekToEnd();
        rc = log.Write(line.data(), static_cast<uint32_t>(line.size()));
        log.Close();
      }
      ctx.packet.Check(rc, im.base_dir + "IMPORT");
    }
  }

  ShowList(im);
  if (im.current_conference >= 0) SaveConferenceRecord(im);
  if (im.personal_open) {
    FlushPersonalBuffer(im);
    if (im.personal_count > 0) {
      ConferenceRecord personal;
      if (ReadConferenceRecord(im.database, kPersonalRecord, personal)) {
        personal.SetOptionBit(15, true);
        personal.SetNewCount(personal.NewCount() + im.personal_count);
        ctx.packet.Check(WriteConferenceRecord(im.database, kPersonalRecord, personal),
                         database_path);
      }
    }
    im.personal_index.Close();
  }
  im.copy_buffer.Release();
  im.database.Close();
}

}  // namespace brax
