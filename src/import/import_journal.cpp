#include "import/import_journal.h"

#include <algorithm>
#include <set>

#include "control/final_report.h"
#include "control/run_report.h"
#include "control/text.h"
#include "packet/disposal.h"
#include "packet/file_helpers.h"
#include "platform/dos_path.h"
#include "platform/file_state.h"

namespace brax {

namespace {

constexpr char kJournalName[] = "IMPORT.$$$";
// An append never reaches further back than a torn block of the message file.
constexpr int64_t kTailBytes = 256;
constexpr uint32_t kMaxRecord = 1u << 30;

enum RecordType : uint8_t {
  kBegin = 'B',     // packet path, work directory
  kFile = 'F',      // a file's state before the packet: name, existed, length, time, old bytes
  kNewFiles = 'G',  // directory, pattern, the names there before the packet
  kComplete = 'C',  // the packet is complete and flushed; its fate
};

// Records are framed as length, CRC-32 and payload, so a record torn by a stop is never read.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutI64(std::string& out, int64_t v) {
  auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void PutBytes(std::string& out, std::string_view text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

std::string Frame(const std::string& payload) {
  std::string out;
  PutU32(out, static_cast<uint32_t>(payload.size()));
  PutU32(out, Crc32(payload.data(), payload.size(), 0));
  return out + payload;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ >= bytes_.size(); }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[at_++])) << (8 * i);
    return v;
  }
  int64_t I64() {
    if (!Need(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[at_++])) << (8 * i);
    return static_cast<int64_t>(v);
  }
  uint8_t U8() {
    if (!Need(1)) return 0;
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  std::string_view Bytes(uint32_t n) {
    if (!Need(n)) return {};
    std::string_view v = bytes_.substr(at_, n);
    at_ += n;
    return v;
  }
  std::string Text() { return std::string(Bytes(U32())); }

 private:
  bool Need(uint64_t n) {
    if (!ok_ || bytes_.size() - at_ < n) ok_ = false;
    return ok_;
  }
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

struct FileEntry {
  std::string name;
  bool existed = false;
  int64_t length = 0;
  int64_t modified_ns = 0;
  int64_t saved_from = 0;
  std::string saved;
};

struct NewFilesEntry {
  std::string dir;
  std::string pattern;
  std::set<std::string> before;  // upper-cased names
};

// What a journal on disk says, as far as its records are whole.
struct JournalContents {
  bool begun = false;
  std::string packet_path;
  std::string work_dir;
  std::vector<FileEntry> files;
  std::vector<NewFilesEntry> new_files;
  bool complete = false;
  PacketFate fate = PacketFate::kKeep;
};

std::string ReadWholeFile(const std::string& path) {
  DosFile file;
  if (file.Open(path, FileAccess::kRead) != kDosOk) return {};
  int64_t length = file.Length();
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  size_t at = 0;
  while (at < bytes.size()) {
    uint32_t done = 0;
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size() - at, 1u << 30));
    if (file.Read(bytes.data() + at, chunk, &done) != kDosOk || done == 0) break;
    at += done;
  }
  bytes.resize(at);
  return bytes;
}

JournalContents ParseJournal(const std::string& bytes) {
  JournalContents j;
  Reader frames(bytes);
  while (!frames.at_end()) {
    uint32_t length = frames.U32();
    uint32_t crc = frames.U32();
    if (!frames.ok() || length > kMaxRecord) break;
    std::string_view payload = frames.Bytes(length);
    if (!frames.ok() || Crc32(payload.data(), payload.size(), 0) != crc) break;
    Reader r(payload);
    uint8_t type = r.U8();
    if (type == kBegin) {
      j.begun = true;
      j.packet_path = r.Text();
      j.work_dir = r.Text();
    } else if (type == kFile) {
      FileEntry f;
      f.name = r.Text();
      f.existed = r.U8() != 0;
      f.length = r.I64();
      f.modified_ns = r.I64();
      f.saved_from = r.I64();
      f.saved = r.Text();
      if (r.ok()) j.files.push_back(std::move(f));
    } else if (type == kNewFiles) {
      NewFilesEntry g;
      g.dir = r.Text();
      g.pattern = r.Text();
      uint32_t count = r.U32();
      for (uint32_t i = 0; i < count && r.ok(); ++i) g.before.insert(ToUpperAscii(r.Text()));
      if (r.ok()) j.new_files.push_back(std::move(g));
    } else if (type == kComplete) {
      j.complete = true;
      j.fate = static_cast<PacketFate>(r.U8());
    }
    if (!r.ok()) break;
  }
  return j;
}

// Puts a file back as the journal saw it; true when it is so.
bool RestoreFile(const FileEntry& f) {
  if (!f.existed) {
    if (!StateOfFile(f.name).exists) return true;
    MakeWritable(f.name);
    return DeleteFile(f.name) == kDosOk;
  }
  // A file put in place by a rename may have come without write permission.
  MakeWritable(f.name);
  DosFile file;
  if (file.OpenOrCreate(f.name) != kDosOk) return false;
  bool ok = true;
  if (!f.saved.empty()) {
    ok = file.Seek(f.saved_from) == kDosOk &&
         file.Write(f.saved.data(), static_cast<uint32_t>(f.saved.size())) == kDosOk;
  }
  ok = ok && file.Sync() == kDosOk;
  file.Close();
  ok = ok && TruncateFile(f.name, f.length) == kDosOk && SyncByName(f.name) == kDosOk;
  SetModifiedTime(f.name, f.modified_ns);
  return ok;
}

// Undoes everything the journal records, newest first; the journal goes once all is back. Returns
// the first file that could not be put back, empty when all is back.
std::string Undo(const std::string& journal_path, const JournalContents& j) {
  std::string failed;
  std::set<std::string> dirs;
  for (auto it = j.files.rbegin(); it != j.files.rend(); ++it) {
    if (!RestoreFile(*it) && failed.empty()) failed = it->name;
    dirs.insert(DirectoryPart(it->name));
  }
  for (const NewFilesEntry& g : j.new_files) {
    for (const DirEntry& entry : FindFiles(g.dir + g.pattern, kAttrAnyFile)) {
      if (g.before.count(ToUpperAscii(entry.name)) != 0) continue;
      MakeWritable(g.dir + entry.name);
      if (DeleteFile(g.dir + entry.name) != kDosOk && failed.empty()) failed = g.dir + entry.name;
    }
    dirs.insert(g.dir);
  }
  EmptyDirectory(j.work_dir);
  for (const std::string& dir : dirs) SyncByName(dir);
  // Should anything stay unrestored, the journal stays too, and the next run tries again.
  if (failed.empty()) {
    DeleteFile(journal_path);
    SyncByName(DirectoryPart(journal_path));
  }
  return failed;
}

}  // namespace

std::string ImportJournal::PathIn(const std::string& settings_dir) {
  return settings_dir + kJournalName;
}

ImportJournal::~ImportJournal() { file_.Close(); }

int ImportJournal::WriteFrames(const std::string& frames) {
  if (!file_.is_open()) return kDosInvalidHandle;
  int rc = file_.SeekToEnd();
  if (rc == kDosOk) rc = file_.Write(frames.data(), static_cast<uint32_t>(frames.size()));
  if (rc == kDosOk) rc = file_.Sync();
  return rc;
}

int ImportJournal::Append(const std::string& payload) { return WriteFrames(Frame(payload)); }

int ImportJournal::Begin(const std::string& journal_path, const std::string& packet_path,
                         const std::string& work_dir) {
  path_ = journal_path;
  noted_.clear();
  noted_keys_.clear();
  watched_dirs_.clear();
  committed_at_ = -1;
  int rc = file_.Create(journal_path);
  if (rc != kDosOk) return rc;
  std::string payload(1, static_cast<char>(kBegin));
  PutBytes(payload, packet_path);
  PutBytes(payload, work_dir);
  rc = Append(payload);
  if (rc == kDosOk) rc = SyncByName(DirectoryPart(journal_path));
  if (rc != kDosOk) {
    file_.Close();
    DeleteFile(journal_path);
  }
  return rc;
}

std::string ImportJournal::FileRecord(const std::string& dos_name, Keep keep) {
  FileState state = StateOfFile(dos_name);
  std::string payload(1, static_cast<char>(kFile));
  PutBytes(payload, dos_name);
  payload.push_back(state.exists ? 1 : 0);
  PutI64(payload, state.length);
  PutI64(payload, state.modified_ns);
  int64_t from = keep == Keep::kWhole ? 0 : std::max<int64_t>(0, state.length - kTailBytes);
  // Old bytes too many for one record cannot be kept: the change must not happen.
  if (state.length - from > static_cast<int64_t>(kMaxRecord / 2)) return {};
  PutI64(payload, from);
  std::string saved;
  if (state.exists && state.length > from) {
    DosFile file;
    if (file.Open(dos_name, FileAccess::kRead) == kDosOk && file.Seek(from) == kDosOk) {
      saved.resize(static_cast<size_t>(state.length - from));
      uint32_t done = 0;
      file.Read(saved.data(), static_cast<uint32_t>(saved.size()), &done);
      // Old bytes that cannot be read cannot be put back: the change must not happen.
      if (done != saved.size()) return {};
    } else {
      return {};
    }
  }
  PutBytes(payload, saved);
  return payload;
}

int ImportJournal::NoteFiles(const std::vector<std::string>& dos_names, Keep keep) {
  std::string frames;
  std::vector<std::string> keys;
  std::vector<std::string> names;
  for (const std::string& name : dos_names) {
    std::string key = ToUpperAscii(HostPath(name));
    if (noted_keys_.count(key) != 0 || std::find(keys.begin(), keys.end(), key) != keys.end()) {
      continue;
    }
    std::string payload = FileRecord(name, keep);
    if (payload.empty()) return kDosReadFault;
    frames += Frame(payload);
    keys.push_back(key);
    names.push_back(name);
  }
  if (frames.empty()) return kDosOk;
  if (int rc = WriteFrames(frames); rc != kDosOk) return rc;
  for (size_t i = 0; i < keys.size(); ++i) {
    noted_keys_.insert(keys[i]);
    noted_.push_back(names[i]);
  }
  return kDosOk;
}

int ImportJournal::NoteNewFilesIn(const std::string& dir, const std::string& pattern) {
  std::string payload(1, static_cast<char>(kNewFiles));
  PutBytes(payload, dir);
  PutBytes(payload, pattern);
  std::vector<DirEntry> entries = FindFiles(dir + pattern, kAttrAnyFile);
  PutU32(payload, static_cast<uint32_t>(entries.size()));
  for (const DirEntry& entry : entries) PutBytes(payload, entry.name);
  int rc = Append(payload);
  if (rc == kDosOk) watched_dirs_.push_back(dir + pattern);
  return rc;
}

int ImportJournal::BeforeChange(std::string_view dos_name) {
  return NoteFiles({std::string(dos_name)}, Keep::kWhole);
}

int ImportJournal::Commit(PacketFate fate) {
  // The files first, then the directories that hold their names.
  std::set<std::string> dirs;
  std::vector<std::string> names;
  std::set<std::string> seen;
  auto add = [&](const std::string& name) {
    if (seen.insert(ToUpperAscii(HostPath(name))).second) names.push_back(name);
  };
  for (const std::string& name : noted_) {
    if (StateOfFile(name).exists) add(name);
    dirs.insert(DirectoryPart(name));
  }
  for (const std::string& spec : watched_dirs_) {
    std::string dir = DirectoryPart(spec);
    for (const DirEntry& entry : FindFiles(spec, kAttrAnyFile)) add(dir + entry.name);
    dirs.insert(dir);
  }
  names.insert(names.end(), dirs.begin(), dirs.end());
  for (const std::string& name : names) {
    if (int rc = SyncByName(name); rc != kDosOk) {
      failed_name_ = name;
      return rc;
    }
  }
  committed_at_ = file_.Length();
  std::string payload(1, static_cast<char>(kComplete));
  payload.push_back(static_cast<char>(fate));
  return Append(payload);
}

bool ImportJournal::RollBack() {
  // A decision already on disk is taken back first: the journal ends before it again.
  if (committed_at_ >= 0) {
    file_.Close();
    TruncateFile(path_, committed_at_);
    SyncByName(path_);
  }
  file_.Close();
  return Undo(path_, ParseJournal(ReadWholeFile(path_))).empty();
}

void ImportJournal::Drop() {
  file_.Close();
  DeleteFile(path_);
}

bool RecoverInterruptedImport(Context& ctx) {
  const std::string path = ImportJournal::PathIn(ctx.state.string(kApiSettingsDir));
  if (!StateOfFile(path).exists) return true;
  JournalContents j = ParseJournal(ReadWholeFile(path));
  if (j.complete) {
    // The base was whole on disk before this was written: only the disposal may be missing.
    const int rc = DisposeOfPacketFile(j.packet_path, j.fate);
    if (rc == kDosOk) {
      SyncByName(DirectoryPart(j.packet_path));
      EmptyDirectory(j.work_dir);
      DeleteFile(path);
      ReportProblem(ctx, "the import of " + PrintableName(j.packet_path) +
                             " stopped after its messages were stored; it is now finished");
      return true;
    }
  }
  const std::string failed = Undo(path, j);
  if (failed.empty()) {
    ReportProblem(ctx, "the import of " + PrintableName(j.packet_path) +
                           " stopped part way; what it had changed is undone");
    return true;
  }
  ReportPacketNotStored(ctx, j.packet_path, PacketFault::kWriteFailed, failed);
  return false;
}

}  // namespace brax
