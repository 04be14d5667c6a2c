#include "maint/pack.h"

#include <algorithm>
#include <string>
#include <vector>

#include "control/dates.h"
#include "control/run_report.h"
#include "control/text.h"
#include "folders/block_stream.h"
#include "import/import.h"
#include "maint/pack_index.h"
#include "maint/pack_list.h"
#include "platform/dos_path.h"
#include "platform/file_state.h"
#include "platform/host.h"
#include "screen/toolkit.h"

namespace brax {

namespace {

constexpr int kMsgPackNotWritten = 42;
// The new index files and "LASTREAD.DAT" are built under these names and put in place only once
// the new message file is complete, listed in the journal, so a stopped pack leaves one whole base.
constexpr const char* kJournal = "PACK.$$$";
constexpr const char* kJournalKeep = "KEEP";
constexpr const char* kJournalEmpty = "EMPTY";
// The journal's last line: a journal without it was cut short while it was written.
constexpr const char* kJournalEnd = "END";

// "007.NDX" is built as "007.ND$", "LASTREAD.DAT" as "LASTREAD.DA$".
std::string StagedName(const std::string& name) { return name.substr(0, name.size() - 1) + "$"; }

void DeleteMatching(const std::string& dir, const std::string& pattern) {
  for (const DirEntry& entry : FindFiles(dir + pattern, 0)) DeleteFile(dir + entry.name);
}

void DeleteIfThere(const std::string& path) {
  if (FileExists(path, 0)) DeleteFile(path);
}

// Removes what a pack builds beside the base, its journal last; false when the journal stays.
bool DropStagedFiles(const std::string& base_dir) {
  DeleteIfThere(base_dir + "MESSAGES.$$$");
  DeleteMatching(base_dir, "*.ND$");
  DeleteIfThere(base_dir + StagedName("LASTREAD.DAT"));
  DeleteIfThere(base_dir + kJournal);
  return !FileExists(base_dir + kJournal, 0);
}

// The lines of a small text file, without their CR LF / CR / LF ends.
std::vector<std::string> ReadTextLines(const std::string& path) {
  std::vector<std::string> lines;
  DosFile file;
  if (file.Open(path, FileAccess::kRead) != kDosOk) return lines;
  int64_t length = file.Length();
  if (length <= 0 || length > (1 << 20)) return lines;
  std::string bytes(static_cast<size_t>(length), '\0');
  uint32_t done = 0;
  file.Read(bytes.data(), static_cast<uint32_t>(length), &done);
  bytes.resize(done);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
        bytes[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  return lines;
}

// Writes a small file, flushed to disk when `durable`; false on any failure.
bool WriteSmallFile(const std::string& path, const std::string& bytes, bool durable) {
  DosFile file;
  uint32_t done = 0;
  bool ok = file.Create(path) == kDosOk &&
            file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &done) == kDosOk &&
            done == bytes.size() && (!durable || file.Sync() == kDosOk);
  return file.Close() == kDosOk && ok;
}

class Packer {
 public:
  Packer(Context& ctx, const std::string& base_dir) : ctx_(ctx), base_dir_(base_dir) {}
  void Run();
  // What the pack did, for the run's summary.
  PackFigures figures() const;

 private:
  void ReadNames();
  void ShowProgress();
  void LoadDatabase();
  bool DatabaseRecord(int32_t n, ConferenceRecord& record) const;
  void EnterConference(int16_t conference);
  void WriteMessage(const MessageHeader& header, bool personal, int32_t blocks);
  bool FinishNewFiles();
  // The journal and its directory entry on the disk before the first step that relies on it.
  bool WriteJournal(const std::string& journal) const {
    return WriteSmallFile(base_dir_ + kJournal, journal, true) && SyncByName(base_dir_) == kDosOk;
  }
  // "KEEP 123456 2049 131 1765000000000000000": what the pack does with the message file, the
  // length it packed, and which file that was (device, inode, modification time).
  std::string JournalHead(const char* what) const {
    return std::string(what) + " " + std::to_string(input_length_) + " " +
           std::to_string(input_.device) + " " + std::to_string(input_.inode) + " " +
           std::to_string(input_.modified_ns) + "\r\n";
  }

  Context& ctx_;
  std::string base_dir_;
  BlockStreams streams_;
  IndexFiles index_files_;
  DosFile personal_index_;
  // "DATABASE.DAT" read whole at the start (at most 16379 records): a conference record is then
  // looked up without a seek and a read at every change of conference.
  std::vector<uint8_t> database_;
  DosFile output_;
  std::vector<std::string> names_;
  std::vector<std::string> new_files_;  // final names of the files built under staged names
  FileState input_;                      // the message file packed, as the pack began
  // The old base's files, replaced or deleted: freed once the pack is done.
  HeldFiles replaced_;
  ConferenceRecord personal_record_, conference_record_;
  std::array<uint8_t, kBlockSize> producer_{};
  int16_t today_ = 0;
  int16_t current_conference_ = -1;
  int32_t retained_ = 0;
  int32_t removed_ = 0;
  bool packed_ = false;
  int32_t new_blocks_ = 0;
  int64_t input_length_ = 0;
  PackList list_;
  int16_t shown_conference_ = -1;
  int32_t shown_retained_ = 0;
  bool failed_ = false;
};

void Packer::ReadNames() {
  std::vector<std::string> lines = ReadTextLines(base_dir_ + "NAMES.DAT");
  if (lines.empty()) return;
  int32_t count = ReadNumber(lines[0]);
  for (int32_t i = 1; i <= count && i < static_cast<int32_t>(lines.size()); ++i) {
    names_.push_back(ToUpperAscii(FitText(lines[i], 25)));
  }
}

// The list's waiting lines, the conference at hand and the count of messages kept, each drawn
// only when it changed.
void Packer::ShowProgress() {
  list_.Draw(ctx_);
  const int attr = ctx_.ColourOr(0x1B, 0x0F);
  if (shown_conference_ != current_conference_) {
    PutText(ctx_, FitText(std::to_string(current_conference_), 5), 5, 36, attr);
    shown_conference_ = current_conference_;
  }
  if (shown_retained_ != retained_) {
    PutText(ctx_, RightAlign(std::to_string(retained_), 5), 5, 70, attr);
    shown_retained_ = retained_;
  }
}

void Packer::LoadDatabase() {
  DosFile file;
  if (file.Open(DatabasePath(ctx_), FileAccess::kRead) != kDosOk) return;
  constexpr int64_t kMaxRecords = kHighestConferenceIndex + 2;
  int64_t length = std::min(file.Length(), kMaxRecords * kConferenceRecordSize);
  if (length <= 0) return;
  database_.resize(static_cast<size_t>(length));
  uint32_t done = 0;
  file.Read(database_.data(), static_cast<uint32_t>(length), &done);
  database_.resize(done);
}

// Record n when the file holds all of it.
bool Packer::DatabaseRecord(int32_t n, ConferenceRecord& record) const {
  if (n < 1) return false;
  size_t offset = static_cast<size_t>(n - 1) * kConferenceRecordSize;
  if (offset + kConferenceRecordSize > database_.size()) return false;
  std::copy_n(database_.begin() + static_cast<std::ptrdiff_t>(offset), kConferenceRecordSize,
              record.bytes.begin());
  return true;
}

void Packer::EnterConference(int16_t conference) {
  current_conference_ = conference;
  // A conference without a record is judged as a new record would judge it.
  if (!DatabaseRecord(int32_t{conference} + 2, conference_record_)) {
    conference_record_ = NewConferenceRecord(ctx_.options.max_days);
  }
}

void Packer::WriteMessage(const MessageHeader& header, bool personal, int32_t blocks) {
  if (++retained_ == 1) {
    failed_ |= output_.Create(base_dir_ + "MESSAGES.$$$") != kDosOk;
    streams_.StartOutput(output_);
    // Through the stream, so that every later write starts on a page boundary.
    std::copy(producer_.begin(), producer_.end(), streams_.header().bytes.begin());
    streams_.PutBlock();
    new_blocks_ = 1;
  }
  ++new_blocks_;
  IndexWriter* index = index_files_.Find(current_conference_);
  if (index == nullptr) {
    std::string name = ConferenceIndexName(current_conference_);
    if (std::find(new_files_.begin(), new_files_.end(), name) == new_files_.end()) {
      new_files_.push_back(name);
    }
    // A conference met again in a later stretch goes on adding to its file.
    index = &index_files_.Open(current_conference_, base_dir_ + StagedName(name), &failed_);
  }
  index->Add(new_blocks_);
  if (personal) {
    if (!personal_index_.is_open()) {
      new_files_.push_back("PERSONAL.NDX");
      failed_ |= personal_index_.OpenOrCreate(base_dir_ + StagedName("PERSONAL.NDX")) != kDosOk;
      personal_index_.Seek(personal_index_.Length() / kIndexRecordSize * kIndexRecordSize);
    }
    auto record = MakeIndexRecord(new_blocks_);
    uint32_t done = 0;
    failed_ |= personal_index_.Write(record.data(), kIndexRecordSize, &done) != kDosOk ||
               done != kIndexRecordSize;
  }
  streams_.header() = header;
  streams_.PutBlock();
  new_blocks_ += blocks - 1;
}

// Closes the new files, flushed to disk, and writes the journal that lists them.
bool Packer::FinishNewFiles() {
  failed_ |= streams_.read_failed();
  if (failed_) return false;
  if (retained_ == 0) return WriteJournal(JournalHead(kJournalEmpty) + kJournalEnd + "\r\n");
  streams_.FinalFlush();
  // The index files are on their way to the disk while the message file's tail is flushed.
  index_files_.CloseAll(&failed_);
  if (personal_index_.is_open()) {
    personal_index_.StartWriteback(0, personal_index_.Position());
    failed_ |= personal_index_.Close() != kDosOk;
  }
  failed_ |= streams_.write_failed() || output_.Sync() != kDosOk;
  output_.Close();
  DateTime now = Now();
  new_files_.push_back("LASTREAD.DAT");
  failed_ |= !WriteSmallFile(base_dir_ + StagedName("LASTREAD.DAT"),
                             FormatDate(now) + " " + FormatTime(now) + "\r\n", true);
  // The journal names every new file: each is on the disk, with its directory entry, before it.
  // The index files are flushed only now, once each, not whenever one is closed on the way.
  for (const std::string& name : new_files_) {
    if (failed_) break;
    if (name != "LASTREAD.DAT") failed_ |= SyncByName(base_dir_ + StagedName(name)) != kDosOk;
  }
  if (failed_ || SyncByName(base_dir_) != kDosOk) return false;
  std::string journal = JournalHead(kJournalKeep);
  for (const std::string& name : new_files_) journal += name + "\r\n";
  return WriteJournal(journal + kJournalEnd + "\r\n");
}

void Packer::Run() {
  if (!streams_.Obtain(ctx_.memory)) return;
  if (!index_files_.Obtain(ctx_.memory)) {
    streams_.Release();
    return;
  }
  streams_.StartWriteBehind(ctx_.memory);
  today_ = DayNumber("TODAY", ctx_.state).day;
  ReadNames();
  LoadDatabase();
  if (!DatabaseRecord(kPersonalRecord, personal_record_)) {
    personal_record_ = NewPersonalRecord();
  }
  const std::string status_characters = ctx_.Msg(13);

  // Leftovers of an earlier pack that never wrote its journal.
  DropStagedFiles(base_dir_);

  // A message file that cannot be read is never taken for an empty one.
  DosFile input;
  uint32_t done = 0;
  if (input.Open(base_dir_ + "MESSAGES.DAT", FileAccess::kRead) != kDosOk ||
      input.Read(producer_.data(), kBlockSize, &done) != kDosOk) {
    index_files_.Release();
    streams_.Release();
    return;
  }
  input_length_ = input.Length();
  input_ = StateOfFile(base_dir_ + "MESSAGES.DAT");
  streams_.StartInput(input);

  DrawListScreen(ctx_);
  PutText(ctx_, ctx_.Msg(11), 5, 7, ctx_.ColourOr(0x1E, 0x07));
  PutText(ctx_, ctx_.Msg(12), 5, 55, ctx_.ColourOr(0x1E, 0x07));
  PutText(ctx_, ctx_.options.pack_name, 5, 15, ctx_.ColourOr(0x1B, 0x0F));

  while (!streams_.end_of_data()) {
    streams_.Refill();
    if (streams_.end_of_data()) break;
    streams_.TakeBlock();
    // Lost place: pass over blocks until one passes header recognition, then test it again.
    bool lost = false;
    while (!IsValidHeader(streams_.header())) {
      do {
        streams_.Refill();
        if (streams_.end_of_data()) {
          lost = true;
          break;
        }
        streams_.TakeBlock();
      } while (!IsRecognisedHeader(streams_.header(), status_characters));
      if (lost) break;
    }
    if (lost) break;

    MessageHeader header = streams_.header();
    const int64_t text_bytes = HeldTextOf(streams_, header, input_length_, status_characters);
    const int32_t blocks = header.BlockCount();
    if (header.Conference() != current_conference_) EnterConference(header.Conference());
    PackDecision decision =
        DecidePackMessage(header, conference_record_, personal_record_, names_, today_, ctx_.state);
    int attr = ctx_.ColourOr(0x1E, 0x0F);
    if (decision.stays) {
      WriteMessage(header, decision.personal, blocks);
      attr = ctx_.ColourOr(0x1B, 0x0F);
    } else {
      ++removed_;
    }
    list_.Add(header, attr);
    if (list_.full()) ShowProgress();
    streams_.CarryText(text_bytes, decision.stays);
    if (decision.stays) streams_.PadToBlock(' ');
  }
  input.Close();
  ShowProgress();

  // A new base that could not be written whole leaves the old one as it was, and says so.
  if (FinishNewFiles()) {
    // A step that fails from here on is done again by the next run, from the journal.
    if (FinishInterruptedPack(base_dir_, &replaced_) == StoppedPack::kFailed) {
      ReportProblem(ctx_, "the packed base could not be put in place whole; the next run "
                          "completes it from " + PrintablePath(base_dir_ + kJournal));
    }
    packed_ = true;
  } else {
    ctx_.final_message = ctx_.Msg(kMsgPackNotWritten);
    streams_.EndOutput();
    output_.Close();
    index_files_.Release();
    personal_index_.Close();
    DropStagedFiles(base_dir_);
  }
  index_files_.Release();
  streams_.Release();
  replaced_.CloseInBackground();
}

PackFigures Packer::figures() const {
  PackFigures f;
  f.packed = packed_;
  f.kept = retained_;
  f.removed = removed_;
  return f;
}

// Bytes of the base's message file and of its index files (0 for a missing file).
void MeasureBase(const std::string& base_dir, int64_t* messages, int64_t* indexes) {
  *messages = std::max<int64_t>(FileSizeOf(base_dir + "MESSAGES.DAT"), 0);
  *indexes = 0;
  for (const DirEntry& entry : FindFiles(base_dir + "*.NDX", kAttrAnyFile)) *indexes += entry.size;
}

}  // namespace

std::string ConferenceIndexName(int conference) {
  std::string digits = std::to_string(conference);
  if (conference >= 0 && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits + ".NDX";
}

PackDecision DecidePackMessage(const MessageHeader& header, const ConferenceRecord& conference,
                               const ConferenceRecord& personal,
                               const std::vector<std::string>& names, int16_t today,
                               const SharedState& state) {
  PackDecision decision;
  const uint8_t flag = header.ActiveFlag();
  if (flag != kFlagActive && flag != kFlagActiveOther) return decision;
  decision.stays = true;
  const std::string_view to = header.FieldView(kHdrTo, 25);
  decision.personal = std::any_of(names.begin(), names.end(),
                                  [to](const std::string& name) { return EqualsNoCase(name, to); });
  const ConferenceRecord& settings = decision.personal ? personal : conference;
  if (flag == kFlagActiveOther) return decision;
  if (settings.KeepDays() == 0) {
    decision.stays = false;
  } else if (header.bytes[kHdrMarks] & 0x80) {
    decision.stays = !settings.OptionBit(1);
  } else {
    const std::string_view import_date = TrimRightView(header.FieldView(kHdrPassword, 12));
    // "01-01-80" is the date of a message the reader stored itself: its age is not judged.
    if (import_date != "01-01-80") {
      int16_t day = DayNumber(import_date, state).day;
      decision.stays = int32_t{today} - day <= settings.KeepDays();
    }
  }
  return decision;
}

PackSpace PackSpaceFor(int64_t base_size, int64_t base_total, int64_t free_space) {
  if (base_size > 0 && 2 * base_total < free_space) return PackSpace::kPack;
  if (2 * base_total > free_space) return PackSpace::kTooLittle;
  return PackSpace::kNone;
}

StoppedPack FinishInterruptedPack(const std::string& base_dir, HeldFiles* replaced) {
  // What a step replaces or deletes stays open in `replaced`, so the step frees nothing yet.
  auto hold = [replaced](const std::string& path) {
    if (replaced != nullptr) replaced->Hold(path);
  };
  std::vector<std::string> journal = ReadTextLines(base_dir + kJournal);
  if (journal.empty()) {
    // A journal that is there but cannot be read may stand for a base half put in place.
    if (FileSizeOf(base_dir + kJournal) > 0) return StoppedPack::kFailed;
    // No journal, or an empty one (stopped before it was written): what lies beside the base is
    // dropped.
    const bool leftovers = FileExists(base_dir + "MESSAGES.$$$", 0) ||
                           FileExists(base_dir + "*.ND$", 0) ||
                           FileExists(base_dir + StagedName("LASTREAD.DAT"), 0) ||
                           FileExists(base_dir + kJournal, 0);
    if (!leftovers) return StoppedPack::kNone;
    return DropStagedFiles(base_dir) ? StoppedPack::kDropped : StoppedPack::kFailed;
  }
  while (journal.size() > 1 && journal.back().empty()) journal.pop_back();
  const bool whole = journal.size() > 1 && journal.back() == kJournalEnd;
  if (whole) journal.pop_back();
  const size_t blank = journal[0].find(' ');
  const std::string what = journal[0].substr(0, blank);
  // The packed length, then (since the journal said which file it was) device, inode and time.
  std::vector<int64_t> numbers;
  for (size_t i = blank == std::string::npos ? journal[0].size() : blank; i < journal[0].size();) {
    if (journal[0][i] != ' ' || i + 1 >= journal[0].size() || journal[0][i + 1] < '0' ||
        journal[0][i + 1] > '9') {
      break;
    }
    int64_t n = 0;
    for (++i; i < journal[0].size() && journal[0][i] >= '0' && journal[0][i] <= '9'; ++i) {
      n = n * 10 + (journal[0][i] - '0');
    }
    numbers.push_back(n);
  }
  const int64_t packed_length = numbers.empty() ? -1 : numbers[0];
  const bool keep = what == kJournalKeep;
  const FileState now = StateOfFile(base_dir + "MESSAGES.DAT");
  const int64_t length = now.exists ? now.length : -1;
  // A message file changed since it was packed (the reader marked a message read, say) is
  // never replaced by the packed copy, which lacks the change.
  const bool same_file =
      length == packed_length &&
      (numbers.size() < 4 ||
       (static_cast<int64_t>(now.device) == numbers[1] &&
        static_cast<int64_t>(now.inode) == numbers[2] && now.modified_ns == numbers[3]));
  // Until its decisive step (the new message file takes the name, or the old one is deleted)
  // the new base is dropped when the message file is no longer the one packed: an import ran
  // in between. The next pack starts over from the message file as it is. A journal without its
  // end mark was cut short before any step (unless an earlier version, which wrote none, began
  // them): its new base is dropped too.
  const bool decided = keep ? !FileExists(base_dir + "MESSAGES.$$$", 0) : length < 0;
  if ((!keep && what != kJournalEmpty) || (!decided && (!same_file || !whole))) {
    return DropStagedFiles(base_dir) ? StoppedPack::kDropped : StoppedPack::kFailed;
  }
  std::vector<std::string> new_files;
  for (size_t i = 1; i < journal.size(); ++i) {
    if (!journal[i].empty()) new_files.push_back(ToUpperAscii(journal[i]));
  }
  // Every step from here on can be repeated by a later run; the first that fails leaves the
  // journal for it. The new files were flushed before the journal was written, and the steps
  // change one directory, flushed once they are all done.
  if (keep && !decided) {
    hold(base_dir + "MESSAGES.DAT");
    if (RenameFile(base_dir + "MESSAGES.$$$", base_dir + "MESSAGES.DAT") != kDosOk) {
      return StoppedPack::kFailed;
    }
  }
  for (const std::string& name : new_files) {
    if (!FileExists(base_dir + StagedName(name), 0)) continue;
    hold(base_dir + name);
    if (RenameFile(base_dir + StagedName(name), base_dir + name) != kDosOk) {
      return StoppedPack::kFailed;
    }
  }
  for (const DirEntry& entry : FindFiles(base_dir + "*.NDX", 0)) {
    std::string upper = ToUpperAscii(entry.name);
    if (std::find(new_files.begin(), new_files.end(), upper) != new_files.end()) continue;
    hold(base_dir + entry.name);
    if (DeleteFile(base_dir + entry.name) != kDosOk) return StoppedPack::kFailed;
  }
  std::vector<std::string> gone = {"BOOKMARK.DAT"};
  if (!keep) gone = {"LASTREAD.DAT", "BOOKMARK.DAT", "MESSAGES.DAT"};
  for (const std::string& name : gone) {
    if (!FileExists(base_dir + name, 0)) continue;
    hold(base_dir + name);
    if (DeleteFile(base_dir + name) != kDosOk) return StoppedPack::kFailed;
  }
  // The journal goes only once the steps it stands for are on the disk.
  if (SyncByName(base_dir) != kDosOk || DeleteFile(base_dir + kJournal) != kDosOk) {
    return StoppedPack::kFailed;
  }
  SyncByName(base_dir);
  return StoppedPack::kCompleted;
}

bool CompleteStoppedPack(Context& ctx, const std::string& base_dir) {
  if (base_dir.empty()) return true;
  const std::string journal = PrintablePath(base_dir + kJournal);
  switch (FinishInterruptedPack(base_dir)) {
    case StoppedPack::kNone:
      return true;
    case StoppedPack::kCompleted:
      ReportProblem(ctx, "a stopped /PACK was completed first: " + journal);
      return true;
    case StoppedPack::kDropped:
      ReportProblem(ctx, "a stopped /PACK whose new base was not ready was dropped first, the "
                         "base is as before it: " + PrintablePath(base_dir));
      return true;
    case StoppedPack::kFailed:
      break;
  }
  ReportProblem(ctx, "a stopped /PACK could not be completed, so the base " +
                         PrintablePath(base_dir) + " was not touched; " + journal +
                         " stays for the next run");
  return false;
}

void PackBase(Context& ctx) {
  const std::string& id = ctx.options.pack_name;
  ctx.state.strings[kApiBbsName] = id;
  ctx.state.strings[kApiBaseDir] = ctx.state.strings[kApiHomeDir] + "BBS\\" + id + "\\DATABASE\\";
  const std::string base_dir = ctx.state.strings[kApiBaseDir];
  if (!CompleteStoppedPack(ctx, base_dir)) return;
  if (!FileExists(DatabasePath(ctx))) {
    ReportProblem(ctx, "/PACK " + PrintableName(id) + ": no conference settings " +
                           PrintablePath(DatabasePath(ctx)));
    return;
  }

  const int64_t free_space = FreeDiskSpace(base_dir);
  const int64_t base_size = FileSizeOf(base_dir + "MESSAGES.DAT");
  int64_t base_total = base_size;
  for (const DirEntry& entry : FindFiles(base_dir + "*.NDX", kAttrAnyFile)) {
    base_total += entry.size;
  }
  switch (PackSpaceFor(base_size, base_total, free_space)) {
    case PackSpace::kPack: {
      Packer packer(ctx, base_dir);
      packer.Run();
      PackFigures figures = packer.figures();
      figures.messages_before = base_size;
      figures.indexes_before = base_total - base_size;
      MeasureBase(base_dir, &figures.messages_after, &figures.indexes_after);
      ReportPack(ctx, figures);
      break;
    }
    case PackSpace::kTooLittle:
      ctx.final_message = ctx.Msg(36, std::to_string(2 * base_total));
      ReportPack(ctx, PackFigures{});
      break;
    case PackSpace::kNone:
      // An empty or missing message file, or exactly the space needed: nothing is packed.
      if (base_size > 0) {
        ReportProblem(ctx, "/PACK " + PrintableName(id) +
                               ": not packed, the free space is just the size needed");
      } else if (!DirectoryExists(base_dir)) {
        ReportProblem(ctx, "/PACK " + PrintableName(id) + ": no message base, the directory " +
                               PrintablePath(base_dir) +
                               " does not exist (string 28 of API.$$$ + BBS/id/DATABASE/)");
      } else {
        ReportProblem(ctx, "/PACK " + PrintableName(id) + ": no messages to pack, " +
                               PrintablePath(base_dir + "MESSAGES.DAT") + " is missing or empty");
      }
      break;
  }
}

}  // namespace brax
