#include "import/import_journal.h"

#include <algorithm>
#include <set>

#include "control/text.h"
#include "import/import_journal_records.h"
#include "import/import_recovery.h"
#include "packet/disposal.h"
#include "packet/file_helpers.h"
#include "platform/dos_path.h"
#include "platform/file_flush.h"

namespace brax {

using namespace journal;  // NOLINT: the record format's names

namespace {

constexpr char kJournalName[] = "IMPORT.$$$";
constexpr int kMaxStaged = 100000;

bool SameState(const FileState& a, const FileState& b) {
  return a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
         a.length == b.length && a.modified_ns == b.modified_ns;
}

// IMP00000.$$$ and on: a work file's name, never one a packet may bring.
std::string StagedName(const std::string& dir, int n) {
  const std::string digits = std::to_string(n);
  return dir + "IMP" + std::string(5 - std::min<size_t>(digits.size(), 5), '0') + digits + ".$$$";
}

// The record that a file just made, still empty, is the packet's: its identity and birth time.
std::string CreatedFrame(std::string_view name, const FileState& state) {
  std::string payload(1, static_cast<char>(kCreated));
  PutBytes(payload, name);
  PutIdentity(payload, state);
  PutI64(payload, BirthTimeOf(name));
  return Frame(payload);
}

}  // namespace

std::string ImportJournal::PathIn(const std::string& settings_dir) {
  return settings_dir + kJournalName;
}

ImportJournal::~ImportJournal() { file_.Close(); }

int ImportJournal::WriteFrames(const std::string& frames, bool flush) {
  if (!file_.is_open()) return kDosInvalidHandle;
  int rc = file_.SeekToEnd();
  if (rc == kDosOk) rc = file_.Write(frames.data(), static_cast<uint32_t>(frames.size()));
  if (rc != kDosOk) return rc;
  unflushed_ = true;
  return flush ? Flush() : kDosOk;
}

int ImportJournal::Append(const std::string& payload, bool flush) {
  return WriteFrames(Frame(payload), flush);
}

int ImportJournal::Flush() {
  if (!unflushed_) return kDosOk;
  int rc = file_.Sync();
  // The first flush makes the journal's name durable too.
  if (rc == kDosOk && !entry_flushed_) rc = SyncByName(DirectoryPart(path_));
  if (rc != kDosOk) return rc;
  unflushed_ = false;
  entry_flushed_ = true;
  return kDosOk;
}

int ImportJournal::Begin(const std::string& journal_path, const std::string& packet_path,
                         const std::string& work_dir) {
  path_ = journal_path;
  work_dir_ = work_dir;
  noted_.clear();
  noted_states_.clear();
  noted_keys_.clear();
  existed_keys_.clear();
  created_keys_.clear();
  made_unused_.clear();
  watched_dirs_.clear();
  staged_.clear();
  staged_keys_.clear();
  unpacked_.clear();
  committed_at_ = -1;
  unflushed_ = false;
  entry_flushed_ = false;
  int rc = file_.Create(journal_path);
  if (rc != kDosOk) return rc;
  std::string payload(1, static_cast<char>(kHeader));
  payload.append(kMagic, 8);
  PutU32(payload, kVersion);
  packet_path_ = packet_path;
  packet_ = StateOfFile(packet_path);
  PutBytes(payload, packet_path);
  PutIdentity(payload, packet_);
  PutBytes(payload, work_dir);
  rc = Append(payload, false);
  if (rc != kDosOk) {
    file_.Close();
    DeleteFile(journal_path);
  }
  return rc;
}

bool ImportJournal::HoldsPacket() const { return SamePacket(StateOfFile(packet_path_), packet_); }

int ImportJournal::NoteUnpack() { return Append(std::string(1, static_cast<char>(kUnpack))); }

int ImportJournal::NoteUnpacked() {
  unpacked_ = ListTree(work_dir_);
  std::string payload(1, static_cast<char>(kUnpacked));
  PutTreeEntries(payload, unpacked_);
  // Nothing else is removed from the work directory until a flushed record follows: a stop
  // before that removes everything there, which was all the unpack's.
  return Append(payload, false);
}

int ImportJournal::NoteFiles(const std::vector<std::string>& dos_names, int64_t record_size) {
  std::string frames;
  std::vector<std::string> keys;
  std::vector<std::string> names;
  std::vector<FileState> states;
  for (const std::string& name : dos_names) {
    std::string key = ToUpperAscii(HostPath(name));
    if (noted_keys_.count(key) != 0 || std::find(keys.begin(), keys.end(), key) != keys.end()) {
      continue;
    }
    const FileState state = StateOfFile(name);
    std::string payload(1, static_cast<char>(kFile));
    PutBytes(payload, name);
    PutIdentity(payload, state);
    // The append starts after the last whole record: a torn one is overwritten.
    const int64_t from = state.length / record_size * record_size;
    PutI64(payload, from);
    std::string saved(static_cast<size_t>(state.exists ? state.length - from : 0), '\0');
    if (!saved.empty()) {
      DosFile file;
      uint32_t done = 0;
      // Old bytes that cannot be read cannot be put back: the change must not happen.
      if (file.Open(name, FileAccess::kRead) != kDosOk || file.Seek(from) != kDosOk ||
          file.Read(saved.data(), static_cast<uint32_t>(saved.size()), &done) != kDosOk ||
          done != saved.size()) {
        return kDosReadFault;
      }
    }
    PutBytes(payload, saved);
    PutI64(payload, state.exists ? BirthTimeOf(name) : 0);
    frames += Frame(payload);
    keys.push_back(key);
    names.push_back(name);
    states.push_back(state);
  }
  if (frames.empty()) return kDosOk;
  if (int rc = WriteFrames(frames, false); rc != kDosOk) return rc;
  for (size_t i = 0; i < keys.size(); ++i) {
    noted_keys_.insert(keys[i]);
    if (states[i].exists) existed_keys_.insert(keys[i]);
    noted_.push_back(names[i]);
    noted_states_.push_back(states[i]);
  }
  return kDosOk;
}

int ImportJournal::AppendNewFiles(const std::string& dir, const std::string& pattern, bool flush) {
  std::string payload(1, static_cast<char>(kNewFiles));
  PutBytes(payload, dir);
  PutBytes(payload, pattern);
  std::vector<DirEntry> entries = FindFiles(dir + pattern, kAttrAnyFile);
  PutU32(payload, static_cast<uint32_t>(entries.size()));
  for (const DirEntry& entry : entries) PutBytes(payload, entry.name);
  return Append(payload, flush);
}

int ImportJournal::NoteNewFilesIn(const std::string& dir, const std::string& pattern) {
  int rc = AppendNewFiles(dir, pattern, false);
  if (rc == kDosOk) watched_dirs_.push_back(dir + pattern);
  return rc;
}

int ImportJournal::NoteWorkFilesToMake(const std::string& dir, const std::string& pattern) {
  // Work files are removed, never kept: the commit need not flush them.
  return AppendNewFiles(dir, pattern, true);
}

int ImportJournal::NoteUnpackFolder(const std::string& dir) {
  TreeEntry folder;
  if (!EntryOf(dir, &folder) || !folder.directory) return kDosPathNotFound;
  std::string payload(1, static_cast<char>(kFolder));
  PutBytes(payload, dir);
  PutTreeEntries(payload, {folder});
  PutTreeEntries(payload, ListTree(dir));
  return Append(payload);
}

int ImportJournal::StageChange(std::string_view target, std::string* staged) {
  const int rc = StageAhead(target, staged);
  return rc == kDosOk ? Flush() : rc;
}

int ImportJournal::StageAhead(std::string_view target, std::string* staged) {
  const std::string key = ToUpperAscii(HostPath(target));
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (staged_keys_[i] == key) {
      *staged = staged_[i].first;
      return kDosOk;
    }
  }
  const std::string dir = DirectoryPart(target);
  for (int n = static_cast<int>(staged_.size()); n < kMaxStaged; ++n) {
    const std::string name = StagedName(dir, n);
    if (FileExists(name, kAttrAnyFile | kAttrDirectory)) continue;
    std::string payload(1, static_cast<char>(kStaged));
    PutBytes(payload, name);
    PutBytes(payload, target);
    if (int rc = Append(payload, false); rc != kDosOk) return rc;
    staged_.emplace_back(name, std::string(target));
    staged_keys_.push_back(key);
    *staged = name;
    return kDosOk;
  }
  return kDosAccessDenied;
}

bool ImportJournal::IsStaged(std::string_view target) const {
  const std::string key = ToUpperAscii(HostPath(target));
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (staged_keys_[i] == key && StateOfFile(staged_[i].first).exists) return true;
  }
  return false;
}

std::string ImportJournal::RemoveUnpacked() {
  for (const TreeEntry& entry : unpacked_) {
    if (!entry.directory) HoldUntilDone(work_dir_ + entry.path);
  }
  // The list stays: a rollback tries again whatever could not go now.
  return RemoveUnpackedEntries(work_dir_, unpacked_);
}

void ImportJournal::HoldUntilDone(std::string_view name) {
  // Small files cost less to free than to hold.
  if (StateOfFile(name).length >= HeldFiles::kChildBytes) deleted_.Hold(name);
}

int ImportJournal::NoteCreated(std::string_view name) {
  if (!file_.is_open()) return kDosOk;
  const std::string key = ToUpperAscii(HostPath(name));
  if (created_keys_.count(key) != 0) {
    // Made ahead by MakeFiles: now taken, so it stays.
    made_unused_.erase(key);
    return kDosOk;
  }
  if (existed_keys_.count(key) != 0) return kDosOk;
  // Only a file still empty can be the one just made; anything else is never noted as the run's.
  const FileState state = StateOfFile(name);
  if (!state.exists || state.length != 0) return kDosOk;
  if (int rc = WriteFrames(CreatedFrame(name, state), true); rc != kDosOk) return rc;
  created_keys_.insert(key);
  return kDosOk;
}

int ImportJournal::MakeFiles(const std::vector<std::string>& names) {
  if (!file_.is_open()) return kDosOk;
  // Each directory is listed once: a name taken there in any case is never made, and the rest
  // are made without a search of their own (a base of many conferences makes many).
  struct Directory {
    std::string host;  // with its separator, or empty for the current directory
    std::unordered_set<std::string> taken;
  };
  std::unordered_map<std::string, Directory> dirs;
  std::string frames;
  std::unordered_map<std::string, MadeFile> made;
  for (const std::string& name : names) {
    // Only plain names: a pattern character would make the look-up below a search.
    if (name.find_first_of("*?") != std::string::npos) continue;
    const std::string dir_part = DirectoryPart(name);
    auto [at, listed] = dirs.try_emplace(dir_part);
    Directory& dir = at->second;
    if (listed) {
      dir.host = dir_part.empty() ? std::string() : HostPath(dir_part);
      if (!dir.host.empty() && dir.host.back() != '/') dir.host += '/';
      dir.taken = TakenNamesIn(dir_part);
    }
    if (!dir_part.empty() && dir.host.empty()) continue;  // a drive with no mapping
    const std::string leaf = FileNamePart(name);
    std::string upper_leaf = ToUpperAscii(leaf);
    // Nothing there in any case: the name's host path is the directory's and the name as given.
    std::string key = ToUpperAscii(dir.host + leaf);
    if (dir.taken.count(upper_leaf) != 0 || created_keys_.count(key) != 0 ||
        existed_keys_.count(key) != 0 || made.count(key) != 0) {
      continue;
    }
    DosFile file;
    // Made only where nothing is: what is there already is never taken for the packet's.
    if (file.CreateNew(name) != kDosOk) continue;
    file.Close();
    dir.taken.insert(std::move(upper_leaf));
    const FileState state = StateOfFile(name);
    if (!state.exists || state.length != 0) continue;
    frames += CreatedFrame(name, state);
    made.emplace(std::move(key), MadeFile{name, state});
  }
  if (frames.empty()) return kDosOk;
  // A stop before this flush leaves files that are empty and noted nowhere as the packet's; the
  // undo removes such files, as it does any empty file the packet was to make.
  if (int rc = WriteFrames(frames, true); rc != kDosOk) return rc;
  for (auto& [key, file] : made) {
    created_keys_.insert(key);
    made_unused_.emplace(key, std::move(file));
  }
  return kDosOk;
}

int ImportJournal::Commit(PacketFate fate) {
  // Files made ahead and never taken go again, while they are still as they were made.
  for (const auto& [key, made] : made_unused_) {
    if (SameState(StateOfFile(made.name), made.state)) DeleteFile(made.name);
  }
  made_unused_.clear();
  // The files first, then the directories that hold their names.
  std::set<std::string> dirs;
  std::vector<std::string> names;
  std::set<std::string> seen;
  auto add = [&](const std::string& name) {
    if (seen.insert(ToUpperAscii(HostPath(name))).second) names.push_back(name);
  };
  for (size_t i = 0; i < noted_.size(); ++i) {
    // Appends always lengthen a file: one as long as noted, same file and time, was not written.
    const FileState now = StateOfFile(noted_[i]);
    if (now.exists && !SameState(now, noted_states_[i])) add(noted_[i]);
    dirs.insert(DirectoryPart(noted_[i]));
  }
  for (const auto& [staged, target] : staged_) {
    if (StateOfFile(staged).exists) add(staged);
    dirs.insert(DirectoryPart(staged));
  }
  for (const std::string& spec : watched_dirs_) {
    std::string dir = DirectoryPart(spec);
    for (const DirEntry& entry : FindFiles(spec, kAttrAnyFile)) add(dir + entry.name);
    dirs.insert(dir);
  }
  // The work directory emptied of the unpacked files.
  if (!work_dir_.empty() && DirectoryExists(work_dir_)) dirs.insert(work_dir_);
  names.insert(names.end(), dirs.begin(), dirs.end());
  if (int rc = SyncFiles(names, &failed_name_); rc != kDosOk) return rc;
  committed_at_ = file_.Length();
  std::string payload(1, static_cast<char>(kComplete));
  payload.push_back(static_cast<char>(fate));
  return Append(payload);
}

bool ImportJournal::PutStagedInPlace() {
  failed_name_ = journal::PutStagedInPlace(staged_);
  return failed_name_.empty();
}

bool ImportJournal::RollBack() {
  // A decision already on disk is taken back first: the journal ends before it again.
  if (committed_at_ >= 0) {
    file_.Close();
    TruncateFile(path_, committed_at_);
    SyncByName(path_);
  }
  file_.Close();
  const bool undone = journal::UndoJournalFile(path_, &failed_name_);
  deleted_.CloseInBackground();
  return undone;
}

int ImportJournal::Drop() {
  file_.Close();
  const int rc = RemoveJournal(path_);
  deleted_.CloseInBackground();
  return rc;
}

}  // namespace brax
