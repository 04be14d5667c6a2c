#include "import/import_recovery.h"

#include <algorithm>
#include <set>

#include "control/run_report.h"
#include "control/text.h"
#include "import/import_journal.h"
#include "import/import_journal_records.h"
#include "import/journal_contents.h"
#include "packet/builtin_unpacker.h"
#include "packet/disposal.h"
#include "packet/file_helpers.h"
#include "platform/archive_reader.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace brax {

namespace journal {

std::string RemoveUnpackedEntries(const std::string& work_dir,
                                  const std::vector<TreeEntry>& entries) {
  std::string failed;
  OpenUpTree(work_dir);
  // Each directory is listed before its entries: the entries go first.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (RemoveTreeEntry(work_dir, *it) != kDosOk && failed.empty()) failed = work_dir + it->path;
  }
  return failed;
}

int RemoveJournal(const std::string& path) {
  int rc = DeleteFile(path);
  if (rc == kDosOk) rc = SyncByName(DirectoryPart(path));
  return rc;
}

namespace {

// What a recovery found and did.
struct Outcome {
  std::vector<std::string> notes;  // files left alone, and why
  std::string failed;              // the first file that could not be put right
  void Fail(const std::string& name) {
    if (failed.empty()) failed = name;
  }
};

// Whether the file now under the entry's name is the one the run made; the birth time tells a
// new file that was given the number of the run's deleted one.
bool StillTheMadeFile(const CreatedEntry& c) {
  return SameFile(StateOfFile(c.name), c.made) &&
         (c.born_ns == 0 || c.born_ns == BirthTimeOf(c.name));
}

// A file that was not there before the stopped run goes only while it is the file the run
// noted as made, one of the packet's unpacked files moved there, or still empty (made, and
// stopped before the note); anything else is someone else's since the stop.
void DeleteIfMadeByRun(const JournalContents& j, const std::string& name, Outcome& out) {
  const FileState now = StateOfFile(name);
  if (!now.exists) return;
  const std::string key = ToUpperAscii(HostPath(name));
  const bool made = std::any_of(j.created.begin(), j.created.end(), [&](const CreatedEntry& c) {
    return ToUpperAscii(HostPath(c.name)) == key && StillTheMadeFile(c);
  });
  TreeEntry entry;
  const bool moved = EntryOf(name, &entry) &&
                     std::any_of(j.unpacked.begin(), j.unpacked.end(),
                                 [&](const TreeEntry& e) { return SameEntry(entry, e); });
  if (!made && !moved && now.length != 0) {
    out.notes.push_back(PrintablePath(name) +
                        " was made since the stop, not by the stopped import; it is left as it is");
    return;
  }
  MakeWritable(name);
  if (DeleteFile(name) != kDosOk) out.Fail(name);
}

// Cuts an appended file back to its noted length and puts back the torn tail the run
// overwrote, only while it is the same file and at least that long.
void CutBack(const JournalContents& j, const FileEntry& f, Outcome& out) {
  const FileState now = StateOfFile(f.name);
  if (!f.before.exists) {
    DeleteIfMadeByRun(j, f.name, out);
    return;
  }
  if (!now.exists) {
    out.notes.push_back(PrintablePath(f.name) + " is gone since the stop; it is not made again");
    return;
  }
  // A new file given the number of the old one is told apart by its birth time.
  if (!SameFile(now, f.before) || (f.born_ns != 0 && BirthTimeOf(f.name) != f.born_ns)) {
    out.notes.push_back(PrintablePath(f.name) + " was replaced since the stop; it is left as it is");
    return;
  }
  if (now.length < f.before.length) {
    out.notes.push_back(PrintablePath(f.name) +
                        " is shorter than before the stopped import; it is left as it is");
    return;
  }
  // Nothing after the noted length and no tail to put back: the run never wrote to it.
  if (now.length == f.before.length && f.saved.empty()) return;
  DosFile file;
  if (file.Open(f.name, FileAccess::kReadWrite) != kDosOk) {
    out.Fail(f.name);
    return;
  }
  bool ok = true;
  if (!f.saved.empty()) {
    ok = file.Seek(f.saved_from) == kDosOk &&
         file.Write(f.saved.data(), static_cast<uint32_t>(f.saved.size())) == kDosOk;
  }
  ok = ok && file.Sync() == kDosOk;
  file.Close();
  if (now.length != f.before.length) {
    ok = ok && TruncateFile(f.name, f.before.length) == kDosOk && SyncByName(f.name) == kDosOk;
  }
  SetModifiedTime(f.name, f.before.modified_ns);
  if (!ok) out.Fail(f.name);
}

// The entries the packet's archive holds, upper case with '/' between levels, the directories
// above them included; false when the packet is no longer the one journaled or cannot be listed.
bool ArchiveNames(const JournalContents& j, std::set<std::string>* names) {
  if (!SamePacket(StateOfFile(j.packet_path), j.packet)) return false;
  ArchiveReader reader;
  if (reader.Open(j.packet_path) != kDosOk) return false;
  ArchiveEntryInfo info;
  int rc = 0;
  while ((rc = reader.NextEntry(&info)) == 1) {
    std::string name = ToUpperAscii(info.name);
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    while (!name.empty() && name.back() == '/') name.pop_back();
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      names->insert(name.substr(0, slash));
    }
    names->insert(name);
  }
  return rc == 0;
}

// What a stop during the unpack left: only entries the packet's archive names can be its; with
// no archive to ask, everything stays, and the work directory message follows.
std::vector<TreeEntry> EntriesOfStoppedUnpack(const JournalContents& j, Outcome& out) {
  std::vector<TreeEntry> entries = ListTree(j.work_dir);
  if (entries.empty()) return entries;
  std::set<std::string> names;
  if (!ArchiveNames(j, &names)) {
    out.notes.push_back("the unpack into " + PrintablePath(j.work_dir) +
                        " was stopped and its packet cannot be listed to tell what it made; "
                        "the work directory is left as it is");
    return {};
  }
  std::vector<TreeEntry> ours;
  for (TreeEntry& entry : entries) {
    if (names.count(ToUpperAscii(entry.path)) != 0) {
      ours.push_back(std::move(entry));
    } else {
      out.notes.push_back(PrintablePath(j.work_dir + entry.path) +
                          " is not in the packet whose unpack was stopped; it is left as it is");
    }
  }
  return ours;
}

// The unpack's own folders with all they hold, and the files moved out of them; an empty folder
// of that name made by a stopped unpack before it was noted goes too.
void RemoveUnpackFolders(const JournalContents& j, Outcome& out) {
  for (const FolderEntry& d : j.folders) {
    std::vector<TreeEntry> moved;
    for (TreeEntry& entry : ListTree(j.work_dir)) {
      const bool was_held =
          !entry.directory && std::any_of(d.held.begin(), d.held.end(), [&](const TreeEntry& e) {
            return SameEntry(entry, e);
          });
      if (was_held) moved.push_back(std::move(entry));
    }
    std::string failed = RemoveUnpackedEntries(j.work_dir, moved);
    TreeEntry now;
    if (EntryOf(d.dir, &now) && SameEntry(now, d.made)) {
      const std::string below = d.dir + "/";
      if (failed.empty()) failed = RemoveUnpackedEntries(below, ListTree(below));
      now.path = FileNamePart(d.dir);
      if (failed.empty() && RemoveTreeEntry(DirectoryPart(d.dir), now) != kDosOk) failed = d.dir;
    }
    if (!failed.empty()) out.Fail(failed);
  }
  TreeEntry unnoted;
  const std::string folder = j.work_dir + std::string(kUnpackFolderName);
  if (j.unpack_begun && !j.unpacked_listed && EntryOf(folder, &unnoted) && unnoted.directory) {
    unnoted.path = kUnpackFolderName;
    // Only an empty one goes: anything in it was not noted as the unpack's.
    RemoveTreeEntry(j.work_dir, unnoted);
  }
}

void RemoveWorkFiles(const JournalContents& j, Outcome& out) {
  if (!j.unpack_begun && !j.unpacked_listed) return;
  RemoveUnpackFolders(j, out);
  const std::vector<TreeEntry> entries =
      j.unpacked_listed ? j.unpacked : EntriesOfStoppedUnpack(j, out);
  const std::string failed = RemoveUnpackedEntries(j.work_dir, entries);
  if (!failed.empty()) out.Fail(failed);
  // Files the run made there after the listing (index files built for a packet without them).
  for (const CreatedEntry& c : j.created) {
    if (c.name.rfind(j.work_dir, 0) == 0 && StillTheMadeFile(c) && DeleteFile(c.name) != kDosOk) {
      out.Fail(c.name);
    }
  }
  // The emptied directory reaches the disk before the journal goes, so a stop never leaves
  // unpacked files without a journal naming them.
  if (DirectoryExists(j.work_dir) && SyncByName(j.work_dir) != kDosOk) out.Fail(j.work_dir);
}

void DeleteStaged(const std::string& staged, Outcome& out) {
  if (!StateOfFile(staged).exists) return;
  MakeWritable(staged);
  if (DeleteFile(staged) != kDosOk) out.Fail(staged);
}

// Takes back everything the journal records, newest first.
Outcome Undo(const JournalContents& j) {
  Outcome out;
  std::set<std::string> dirs;
  for (const auto& [staged, target] : j.staged) {
    DeleteStaged(staged, out);
    dirs.insert(DirectoryPart(staged));
  }
  for (auto it = j.files.rbegin(); it != j.files.rend(); ++it) {
    CutBack(j, *it, out);
    dirs.insert(DirectoryPart(it->name));
  }
  std::set<std::string> appended;  // files noted one by one above
  for (const FileEntry& f : j.files) appended.insert(ToUpperAscii(HostPath(f.name)));
  for (const NewFilesEntry& g : j.new_files) {
    for (const DirEntry& entry : FindFiles(g.dir + g.pattern, kAttrAnyFile)) {
      if (g.before.count(ToUpperAscii(entry.name)) != 0 ||
          appended.count(ToUpperAscii(HostPath(g.dir + entry.name))) != 0) {
        continue;
      }
      DeleteIfMadeByRun(j, g.dir + entry.name, out);
    }
    dirs.insert(g.dir);
  }
  for (const std::string& dir : dirs) {
    if (DirectoryExists(dir) && SyncByName(dir) != kDosOk) out.Fail(dir);
  }
  RemoveWorkFiles(j, out);
  return out;
}

// Puts staged files in place; a staged file already gone was put in place before.
void PutInPlace(const std::vector<std::pair<std::string, std::string>>& staged, Outcome& out) {
  std::set<std::string> dirs;
  for (const auto& [from, to] : staged) {
    const std::string dir = DirectoryPart(to);
    if (!StateOfFile(from).exists) {
      if (!dir.empty() && !DirectoryExists(dir)) {
        out.notes.push_back(PrintablePath(dir) + " is gone since the stop; " +
                            PrintablePath(to) + " is not made again");
      }
      continue;
    }
    if (RenameFile(from, to) != kDosOk) out.Fail(to);
    dirs.insert(dir);
  }
  for (const std::string& dir : dirs) {
    if (SyncByName(dir) != kDosOk) out.Fail(dir);
  }
}

// Finishes a complete import: its renames, then its disposal of the packet it took.
Outcome Redo(const JournalContents& j) {
  Outcome out;
  PutInPlace(j.staged, out);
  const FileState now = StateOfFile(j.packet_path);
  if (now.exists && j.fate != PacketFate::kKeep) {
    if (SamePacket(now, j.packet)) {
      if (DisposeOfPacketFile(j.packet_path, j.fate) != kDosOk) out.Fail(j.packet_path);
      if (SyncByName(DirectoryPart(j.packet_path)) != kDosOk) out.Fail(DirectoryPart(j.packet_path));
    } else {
      out.notes.push_back(PrintablePath(j.packet_path) +
                          " is not the packet the stopped import took; it is left as it is");
    }
  }
  RemoveWorkFiles(j, out);
  return out;
}

std::string IdentityText(const FileState& state) {
  if (!state.exists) return "missing";
  return std::to_string(state.length) + " bytes, device " + std::to_string(state.device) +
         ", inode " + std::to_string(state.inode) + ", modified " +
         std::to_string(state.modified_ns / 1000000000) + " s";
}

std::string FateText(PacketFate fate) {
  switch (fate) {
    case PacketFate::kDelete:
      return "deleted";
    case PacketFate::kRename:
      return "renamed";
    default:
      return "kept";
  }
}

// The advice given wherever a journal cannot be taken as done or undone.
std::string WhatToDo(const std::string& path) {
  const std::string shown = PrintablePath(path);
  return "nothing was changed and nothing is imported until it is settled; 'braxstate journal "
         "show " + shown + "' shows what it holds, and once the files it names are checked, "
         "'braxstate journal drop " + shown + "' removes it";
}

// Says why the journal stays, on standard error and on the closing screen; the closing report
// puts it into the run log.
void ReportJournalKept(Context& ctx, const std::string& text) {
  ReportProblem(ctx, text);
  ctx.final_message = text;
}

}  // namespace

std::string PutStagedInPlace(const std::vector<std::pair<std::string, std::string>>& staged) {
  Outcome out;
  PutInPlace(staged, out);
  return out.failed;
}

bool UndoJournalFile(const std::string& path, std::string* failed) {
  failed->clear();
  const JournalContents j = ParseJournal(path);
  if (j.status == JournalContents::Status::kDamaged ||
      j.status == JournalContents::Status::kUnreadable) {
    return false;
  }
  const Outcome out = Undo(j);
  *failed = out.failed;
  if (!out.failed.empty()) return false;
  RemoveJournal(path);
  return true;
}

}  // namespace journal

using namespace journal;  // NOLINT: the recovery steps above

bool RecoverInterruptedImport(Context& ctx) {
  const std::string path = ImportJournal::PathIn(ctx.state.string(kApiSettingsDir));
  if (!FileExists(path, kAttrAnyFile)) return true;
  const JournalContents j = ParseJournal(path);
  const std::string shown = PrintablePath(path);
  using Status = JournalContents::Status;
  if (j.status == Status::kDamaged || j.status == Status::kUnreadable) {
    ReportJournalKept(ctx, "the import journal " + shown + " " +
                               (j.status == Status::kDamaged ? "is damaged (" + j.problem + ")"
                                                             : j.problem) +
                               ": it is neither finished nor undone; " + WhatToDo(path));
    return false;
  }
  if (j.status == Status::kEmpty) {
    // Written before anything else of its packet: there is nothing to finish or undo.
    RemoveJournal(path);
    return true;
  }
  const Outcome out = j.complete ? Redo(j) : Undo(j);
  for (const std::string& note : out.notes) {
    ReportProblem(ctx, "the import journal " + shown + ": " + note);
  }
  if (!out.failed.empty()) {
    ReportJournalKept(ctx, "the import journal " + shown + " could not be " +
                               (j.complete ? "finished" : "undone") + ": " +
                               PrintablePath(out.failed) +
                               " could not be put right; the journal stays, and the next run "
                               "tries again; until then nothing is imported");
    return false;
  }
  RemoveJournal(path);
  ReportProblem(ctx, "the import of " + PrintableName(j.packet_path) +
                         (j.complete ? " stopped after its messages were stored; it is now finished"
                                     : " stopped part way; what it had changed is undone"));
  return true;
}

namespace {

// What a journal names that is still on the disk, for the user who decides about it; with the
// files under staged names in the directories it names that no record it holds names (a damaged
// journal may have lost their records).
std::string LeftOnDisk(const std::string& path, const JournalContents& j) {
  std::string out;
  std::set<std::string> dirs = {DirectoryPart(path)};
  std::set<std::string> named;
  for (const auto& [staged, target] : j.staged) {
    dirs.insert(DirectoryPart(staged));
    named.insert(ToUpperAscii(HostPath(staged)));
    if (StateOfFile(staged).exists) {
      out += "left: " + staged + ", the new " + target + ", not put in place\n";
    }
  }
  for (const FileEntry& f : j.files) dirs.insert(DirectoryPart(f.name));
  for (const std::string& dir : dirs) {
    for (const DirEntry& entry : FindFiles(dir + "IMP?????.$$$", kAttrAnyFile)) {
      if (named.count(ToUpperAscii(HostPath(dir + entry.name))) == 0) {
        out += "left: " + dir + entry.name + ", a file under the name of an import's staged "
               "files that no readable record names\n";
      }
    }
  }
  for (const FileEntry& f : j.files) {
    const FileState now = StateOfFile(f.name);
    if (f.before.exists && SameFile(now, f.before) && now.length > f.before.length) {
      out += "left: " + f.name + " holds " + std::to_string(now.length - f.before.length) +
             " bytes past its old length " + std::to_string(f.before.length) + "\n";
    }
  }
  if (!j.work_dir.empty()) {
    const std::vector<TreeEntry> entries = ListTree(j.work_dir);
    if (!entries.empty()) {
      out += "left in the work directory " + j.work_dir + ":";
      for (const TreeEntry& entry : entries) out += " " + entry.path + (entry.directory ? "/" : "");
      out += "\n";
    }
  }
  return out;
}

// The text of DescribeImportJournal; the files still on the disk only when `left` is set.
bool Describe(const std::string& path, const JournalContents& j, bool left, std::string* text) {
  using Status = JournalContents::Status;
  std::string& out = *text;
  out.clear();
  if (j.status == Status::kUnreadable) {
    out = path + ": " + j.problem + "\n";
    return false;
  }
  if (j.status == Status::kEmpty) {
    out = path + ": an import stopped before it changed anything\n";
    return true;
  }
  out += "packet " + j.packet_path + " (" + IdentityText(j.packet) + ")\n";
  out += "work directory " + j.work_dir + "\n";
  if (j.unpacked_listed) {
    out += "unpacked " + std::to_string(j.unpacked.size()) + " entries:";
    for (const TreeEntry& entry : j.unpacked) out += " " + entry.path + (entry.directory ? "/" : "");
    out += "\n";
  } else if (j.unpack_begun) {
    out += "unpack begun, not finished\n";
  }
  for (const FileEntry& f : j.files) {
    out += "appended " + f.name + ": was " +
           (f.before.exists ? IdentityText(f.before) + ", " + std::to_string(f.saved.size()) +
                                  " bytes of its tail kept"
                            : "missing") +
           "\n";
  }
  for (const CreatedEntry& c : j.created) {
    out += "made " + c.name + ": device " + std::to_string(c.made.device) + ", inode " +
           std::to_string(c.made.inode) + "\n";
  }
  for (const NewFilesEntry& g : j.new_files) {
    out += "new files " + g.dir + g.pattern + ": " + std::to_string(g.before.size()) +
           " there before\n";
  }
  for (const auto& [staged, target] : j.staged) out += "staged " + staged + " for " + target + "\n";
  if (left) out += LeftOnDisk(path, j);
  if (j.status == Status::kDamaged) {
    // The next run takes it neither as done nor as undone: that is the user's to decide.
    out += "DAMAGED: " + j.problem + "; the records above come before the damage\n";
    out += "the next run leaves it and the files it names alone, and imports nothing into this "
           "base until it is dropped\n";
    return false;
  }
  out += j.complete ? "complete: the packet is " + FateText(j.fate) +
                          "; the next run finishes it\n"
                    : "not complete: the next run undoes it\n";
  return true;
}

}  // namespace

bool DescribeImportJournal(const std::string& path, std::string* text) {
  return Describe(path, ParseJournal(path), true, text);
}

int DropImportJournal(const std::string& path, std::string* text) {
  const JournalContents j = ParseJournal(path);
  Describe(path, j, false, text);
  Outcome out;
  // Only what is proven the import's own: its listed entries, by identity.
  RemoveWorkFiles(j, out);
  const int rc = RemoveJournal(path);
  for (const std::string& note : out.notes) *text += note + "\n";
  if (!out.failed.empty()) *text += out.failed + " could not be removed\n";
  const std::string left = LeftOnDisk(path, j);
  if (!left.empty()) {
    *text += left +
             "these stay for you: remove staged files you do not put in place by hand, and empty "
             "the work directory (the next import asks for it) once you have checked them\n";
  }
  return rc;
}

}  // namespace brax
