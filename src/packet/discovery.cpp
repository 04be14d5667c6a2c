#include "packet/discovery.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "control/final_report.h"
#include "control/run_report.h"
#include "control/text.h"
#include "import/import.h"
#include "import/import_journal.h"
#include "import/message_base.h"
#include "import/message_starts.h"
#include "import/wrap_up.h"
#include "packet/archive.h"
#include "packet/control_file.h"
#include "packet/disposal.h"
#include "packet/file_helpers.h"
#include "packet/new_files.h"
#include "packet/qwk.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/file_state.h"
#include "screen/toolkit.h"
#include "services/service_list.h"

namespace brax {

namespace {

// Kept free on the base's disk by a packet whose messages take more than its message file.
constexpr int64_t kSpaceMargin = int64_t{1} << 20;

// The base directory without its last character; created (its last level) when missing.
void EnsureBaseDirectory(Context& ctx, const std::string& base_dir) {
  if (base_dir.empty()) return;
  std::string dir = base_dir.substr(0, base_dir.size() - 1);
  if (dir.empty() || DirectoryExists(dir) || FileExists(dir, kAttrAnyFile | kAttrDirectory)) {
    return;
  }
  if (MakeDirectory(dir) != kDosOk) {
    const std::string parent = DirectoryPart(dir);
    std::string why = DriveMappingNote(base_dir);
    if (why.empty() && !DirectoryExists(parent)) {
      why = ": " + PrintablePath(parent) + " does not exist";
    }
    ReportProblem(ctx, "cannot create the base directory " + PrintablePath(base_dir) + why);
  }
}

// What became of the packet file after its import.
std::string PacketFateText(const Context& ctx) {
  if (!ctx.packet.renamed_to.empty()) return "renamed to " + PrintableName(ctx.packet.renamed_to);
  // The very name: a.qwk beside A.QWK is another packet.
  const std::string name = FileNamePart(ctx.packet.path);
  for (const DirEntry& entry : FindFiles(ctx.packet.path, kAttrAnyFile)) {
    if (entry.name == name) return "kept";
  }
  return ctx.options.kill_packets ? "deleted" : "kept";
}

int64_t SpaceNeeded(const std::string& work_dir) {
  int64_t needed = FileSizeOf(work_dir + "MESSAGES.DAT");
  for (const DirEntry& entry : FindFiles(work_dir + "*.NDX", kAttrAnyFile)) needed += entry.size;
  return needed;
}

// Copies a small file whole, flushed by the commit.
int CopyWholeFile(const std::string& from, const std::string& to) {
  std::string bytes;
  int rc = ReadWholeFile(from, &bytes);
  if (rc == kDosOk) rc = WriteWholeFile(to, bytes);
  return rc;
}

// Whether the base's disk lacks the space the unpacked packet needs: then the packet is passed
// over, with the reason, and the work directory emptied; otherwise what it leaves to spare is
// noted for the import.
bool PassedOverForSpace(Context& ctx, const std::string& work_dir, const std::string& base_dir) {
  int64_t needed = SpaceNeeded(work_dir);
  const int64_t free_space = FreeDiskSpace(base_dir);
  // Index records may name one message many times, and each is stored: a packet that would
  // fill the disk so is refused before the base changes.
  if (const int64_t repeated = RepeatedMessageBytes(work_dir); repeated > 0) {
    needed += repeated + kSpaceMargin;
  }
  if (needed < free_space) {
    ctx.packet.spare_space = free_space - needed - kSpaceMargin;
    return false;
  }
  ReportPacketPassedOver(ctx, ctx.packet.path,
                         "not enough space for the base: " + std::to_string(needed) +
                             " bytes needed, " + std::to_string(free_space) + " free");
  EmptyWorkDirectory(ctx);
  return true;
}

// The reader's files a packet may change, noted before the first of them is touched: those
// appended to with their length and the part after their last whole record, which an append
// overwrites. The settings file is worked on in a staged copy that the commit puts in place.
// With `new_control` the base takes the packet's control file, made empty here with the rest.
int NoteBaseFiles(Context& ctx, ImportJournal& journal, bool new_control) {
  SharedState& state = ctx.state;
  const std::string base_dir = state.string(kApiBaseDir);
  std::vector<std::string> indexes = {base_dir + "PERSONAL.NDX"};
  for (const DirEntry& entry : FindFiles(base_dir + "*.NDX", kAttrAnyFile)) {
    indexes.push_back(base_dir + entry.name);
  }
  int rc = journal.NoteFiles({base_dir + "MESSAGES.DAT"}, kBlockSize);
  if (rc == kDosOk) rc = journal.NoteFiles(indexes, kIndexRecordSize);
  if (rc == kDosOk) {
    rc = journal.NoteFiles({state.string(kApiSettingsDir) + "SERVICES.LST"}, kServiceRecordSize);
  }
  if (rc == kDosOk) {
    // CONTROL.DAT is only ever made here, for a base without one; rewrites are staged.
    rc = journal.NoteFiles(
        {base_dir + "IMPORT", base_dir + "NEWFILES.DAT", base_dir + "CONTROL.DAT"}, 1);
  }
  if (rc == kDosOk) rc = journal.NoteNewFilesIn(base_dir, "*.NDX");
  if (rc != kDosOk) return rc;
  // Every packet writes the names file anew; its staged name is taken now, with the others.
  const std::string database = DatabasePath(ctx);
  std::string staged;
  rc = journal.StageAhead(base_dir + "NAMES.DAT", &staged);
  if (rc == kDosOk) rc = journal.StageAhead(database, &staged);
  // The files the packet may make are made now and noted with the rest: one flush for all.
  std::vector<std::string> made = BaseFilesTheImportMayMake(ctx);
  made.push_back(state.string(kApiSettingsDir) + "SERVICES.LST");
  if (FileExists(state.string(kApiWorkDir) + "NEWFILES.DAT")) {
    made.push_back(base_dir + "NEWFILES.DAT");
  }
  if (new_control) made.push_back(base_dir + "CONTROL.DAT");
  if (rc == kDosOk) rc = journal.MakeFiles(made);
  if (rc == kDosOk) rc = journal.Flush();
  if (rc == kDosOk && FileExists(database)) rc = CopyWholeFile(database, staged);
  if (rc == kDosOk) ctx.packet.database_path = staged;
  return rc;
}

// The packet's own files, in turn, for as long as none of them fails the packet.
void TakeInPacketFiles(Context& ctx, ImportRun& run) {
  const CurrentPacket& packet = ctx.packet;
  if (FileExists(ctx.state.string(kApiWorkDir) + "CONTROL.DAT")) ReadPacketControlFile(ctx);
  if (!packet.failed()) MergeNewFilesList(ctx);
  if (!packet.failed()) UpdateServiceList(ctx);
  if (!packet.failed() && ctx.state.integer(kApiPacketTotal) >= 1) LoadReadBitmap(ctx);
  if (!packet.failed()) ImportPacketMessages(ctx, run);
}

// The intake steps for one packet file, up to its wrap-up; the packet's changes are journaled.
// False when the packet brought no control file.
bool ImportOnePacket(Context& ctx, ImportRun& run, ImportJournal& journal) {
  SharedState& state = ctx.state;
  const std::string work_dir = state.string(kApiWorkDir);
  const std::string base_dir = state.string(kApiBaseDir);

  const std::string journal_path = ImportJournal::PathIn(state.string(kApiSettingsDir));
  std::string unpack_failure;
  if (!FileExists(work_dir + "CONTROL.DAT")) {
    // Files this run did not unpack are never the packet's, and never removed by it.
    if (FileExists(work_dir + "*.*", kAttrAnyFile) || !ListTree(work_dir).empty()) {
      ReportPacketPassedOver(ctx, ctx.packet.path,
                             "the work directory " + PrintablePath(work_dir) +
                                 " holds files this run did not unpack");
      return true;
    }
    ctx.packet.Check(journal.NoteUnpack(), journal_path);
    if (ctx.packet.failed()) return true;
    unpack_failure = UnpackPacket(ctx, ctx.packet.path, work_dir);
    // An archive may hold links or pipes; only plain files are taken from it.
    RemoveSpecialEntries(work_dir);
    OpenUpTree(work_dir);
    if (!HasWorkedName(ctx.packet.path)) ctx.packet.rename_allowed = true;
  }
  ctx.packet.Check(journal.NoteUnpacked(), journal_path);
  if (ctx.packet.failed()) return true;
  if (!FileExists(work_dir + "*.*")) {
    ReportPacketPassedOver(ctx, ctx.packet.path,
                           "nothing was unpacked from it into " + PrintablePath(work_dir));
    EmptyWorkDirectory(ctx);
    return true;
  }
  // Part of a packet is not stored: its files may end anywhere.
  if (!unpack_failure.empty()) {
    ctx.packet.FailUnpack(unpack_failure);
    return true;
  }
  if (const std::string oversized = OversizedTextFile(work_dir); !oversized.empty()) {
    ctx.packet.FailUnpack(oversized);
    return true;
  }
  // Without a control file the packet is imported all the same, its conferences unnamed.
  const bool has_control = FileExists(work_dir + "CONTROL.DAT");
  if (!has_control) {
    ReportProblem(ctx, "packet " + PrintableName(ctx.packet.path) +
                           ": no control file CONTROL.DAT in it (is it a QWK packet?)");
  }

  EnsureBaseDirectory(ctx, base_dir);
  // A base without a control file takes the packet's.
  const bool new_control = !ctx.conferences.base_list_loaded && has_control &&
                           !FileExists(base_dir + "CONTROL.DAT");
  ctx.packet.Check(NoteBaseFiles(ctx, journal, new_control), journal_path);
  if (ctx.packet.failed()) return has_control;
  // Space is weighed before the base changes at all, so that a packet passed over for want of it
  // leaves nothing there, a new base's control file included; a base directory that could not
  // be made is told by the first write that fails in it.
  const bool weighed = DirectoryExists(base_dir);
  if (weighed && PassedOverForSpace(ctx, work_dir, base_dir)) return has_control;
  if (!ctx.conferences.base_list_loaded) {
    if (new_control) {
      // Made empty and noted first (with the base files, or here): a copy across file systems
      // then fills the noted file, and a rename puts the unpacked one in its place; an undo
      // knows either as the packet's.
      const int64_t size = FileSizeOf(work_dir + "CONTROL.DAT");
      if (DosFile made; !FileExists(base_dir + "CONTROL.DAT") &&
                        made.CreateNew(base_dir + "CONTROL.DAT") == kDosOk) {
        made.Close();
      }
      ctx.packet.NoteCreated(base_dir + "CONTROL.DAT");
      if (!ctx.packet.failed()) {
        MoveFile(ctx.memory, work_dir + "CONTROL.DAT", base_dir + "CONTROL.DAT");
      }
      if (!FileExists(base_dir + "CONTROL.DAT") || FileSizeOf(base_dir + "CONTROL.DAT") != size) {
        ctx.packet.Fail(PacketFault::kWriteFailed, base_dir + "CONTROL.DAT");
      }
      DeleteIfPresent(work_dir + "CONTROL.DAT");
    }
    LoadBaseConferenceList(ctx);
    ctx.conferences.base_list_loaded = true;
  }

  // The checksum belongs to the control file of this packet; one without leaves it 0.
  ctx.conferences.packet_checksum = 0;
  if (!ctx.packet.failed()) {
    if (!weighed && PassedOverForSpace(ctx, work_dir, base_dir)) return has_control;
    TakeInPacketFiles(ctx, run);
  }
  WrapUpPacket(ctx);
  return has_control;
}

// What the summary line says beyond the counts: messages passed over, each reason its own count.
std::vector<std::string> PassedOverNotes(const ImportRun& run) {
  std::vector<std::string> notes;
  auto note = [&notes](int32_t count, const char* one, const char* many) {
    if (count > 0) notes.push_back(std::to_string(count) + " " + (count == 1 ? one : many));
  };
  note(run.passed.unlisted, "message of a conference the packet does not list was stored unnamed",
       "messages of conferences the packet does not list were stored unnamed");
  note(run.passed.read, "message already read was not stored (/READ stores it)",
       "messages already read were not stored (/READ stores them)");
  note(run.passed.not_imported, "message of a conference set not to be imported was not stored",
       "messages of conferences set not to be imported were not stored");
  note(run.passed.one_block, "message without text was not stored",
       "messages without text were not stored");
  note(run.passed.invalid, "index record led to no whole message, not stored",
       "index records led to no whole message, not stored");
  return notes;
}

// The id of the board whose base the import fills: the directory above DATABASE in the base
// directory (HOME\BBS\ID\DATABASE\), else API string 10, which the reader may set to a name.
std::string BaseBoardId(SharedState& state) {
  auto without_separators = [](std::string dir) {
    while (!dir.empty() && IsPathSeparator(dir.back())) dir.pop_back();
    return dir;
  };
  const std::string base = without_separators(state.string(kApiBaseDir));
  if (EqualsNoCase(FileNamePart(base), "DATABASE")) {
    const std::string id = FileNamePart(without_separators(DirectoryPart(base)));
    if (!id.empty() && id.find(':') == std::string::npos) return id;
  }
  return state.string(kApiBbsName);
}

// A packet's journal that stays for the next run, and why; the packets after it wait.
void ReportJournalStays(Context& ctx, const std::string& journal_path, const std::string& why) {
  const std::string text = "the import of " + PrintableName(ctx.packet.path) + " left its journal " +
                           PrintablePath(journal_path) + ": " + why +
                           "; the next run takes it up first, and the packets after it wait "
                           "until then";
  ReportProblem(ctx, text);
  AppendRunLogNote(ctx, text);
}

// The summary line of a packet that went through its import and disposal.
void ReportPacketStored(Context& ctx, const ImportRun& run, int32_t total_before,
                        int32_t personal_before, bool has_control) {
  SharedState& state = ctx.state;
  PacketFigures figures;
  figures.stored = run.total - total_before;
  figures.personal = run.personal - personal_before;
  figures.conferences = static_cast<int32_t>(run.conferences.size());
  figures.notes = PassedOverNotes(run);
  if (has_control) {
    figures.board = PrintableText(state.string(kApiBoardName));
    const std::string id = PrintableText(state.string(kApiBoardId));
    if (!id.empty()) figures.board += " (" + id + ")";
    // Mail of another board goes into the base all the same, with a word about it.
    const std::string base_id = PrintableText(BaseBoardId(state));
    if (!id.empty() && !base_id.empty() && !EqualsNoCase(id, base_id)) {
      figures.base_id = base_id;
      ReportProblem(ctx, "packet " + ctx.report.packet + ": its board id is " + id +
                             ", the base's is " + base_id + "; stored in the base all the same");
    }
  } else {
    figures.notes.insert(figures.notes.begin(), "no control file in it");
  }
  figures.fate = PacketFateText(ctx);
  ReportPacketImported(ctx, figures);
  for (const CurrentPacket::BlockedTarget& blocked : ctx.packet.blocked_targets) {
    ReportProblem(ctx, "packet " + ctx.report.packet + ": its file " +
                           PrintableName(FileNamePart(blocked.target)) + " was left out: " +
                           PrintablePath(blocked.target) + " " + blocked.why);
  }
}

// A directory named after /IMPORT stands for the packets in it: its *.QWK, in any case.
std::string PacketSpec(const std::string& word) {
  if (!word.empty() && IsPathSeparator(word.back())) return word + "*.QWK";
  if (word.find_first_of("*?") == std::string::npos && DirectoryExists(word)) {
    return word + "/*.QWK";
  }
  return word;
}

// The packets of the import spec, and of the further names when the shell expanded a pattern:
// each directory and name once, in the order one directory search would give them.
// A name holding a '\' or ':' would, joined to its directory, name another file (a\..\..\X.QWK),
// and one holding control characters would reach the terminal through the archiver's messages:
// such names go to `unusable` instead, each with why.
std::vector<std::pair<std::string, std::string>> PacketsToImport(
    const RunOptions& options, std::vector<std::pair<std::string, std::string>>* unusable) {
  std::vector<std::pair<std::string, std::string>> packets;
  std::vector<std::string> specs = {PacketSpec(options.import_spec)};
  for (const std::string& word : options.more_packets) specs.push_back(PacketSpec(word));
  for (const std::string& spec : specs) {
    for (const DirEntry& entry : FindFiles(spec, 0)) {
      if (entry.name.find_first_of("\\:") != std::string::npos) {
        unusable->emplace_back(DirectoryPart(spec) + entry.name,
                               "its name holds a '\\' or ':', which would name another file");
      } else if (PrintableName(entry.name) != entry.name) {
        unusable->emplace_back(DirectoryPart(spec) + entry.name,
                               "its name holds control characters; rename it to import it");
      } else {
        packets.emplace_back(DirectoryPart(spec), entry.name);
      }
    }
  }
  if (options.more_packets.empty()) return packets;
  // Sorted as one search would give them; a file named twice, in any case, is taken once, while
  // A.QWK and a.qwk, two files, stay two.
  // Each key is worked out once: the host path takes a look at the disk.
  struct Keyed {
    std::string upper, host;
    std::pair<std::string, std::string> packet;
  };
  std::vector<Keyed> keyed;
  for (auto& p : packets) {
    const std::string name = p.first + p.second;
    keyed.push_back({ToUpperAscii(name), AbsoluteHostPath(name), std::move(p)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.upper, a.host) < std::tie(b.upper, b.host);
  });
  keyed.erase(std::unique(keyed.begin(), keyed.end(),
                          [](const Keyed& a, const Keyed& b) { return a.host == b.host; }),
              keyed.end());
  packets.clear();
  for (Keyed& k : keyed) packets.push_back(std::move(k.packet));
  return packets;
}

// Says why an import spec found nothing: its directory is missing, or nothing matches.
void ReportNothingFound(Context& ctx, const std::string& spec) {
  const std::string dir = DirectoryPart(spec);
  if (!dir.empty() && !DirectoryExists(dir)) {
    const std::string unmapped = DriveMappingNote(dir);
    ReportProblem(ctx, "/IMPORT: the directory " + PrintableName(dir) +
                           (unmapped.empty() ? " does not exist" : " cannot be used" + unmapped));
  } else {
    ReportProblem(ctx, "/IMPORT: no packet matches " + PrintableName(spec));
  }
}

// After a packet was rolled back, the conference tables are loaded again from the base's files,
// so no later packet carries the names of one that was not stored.
void ForgetPacketConferences(Context& ctx) {
  if (ctx.packet_control_file.is_open()) ctx.packet_control_file.Close();
  if (ctx.base_list_file.is_open()) ctx.base_list_file.Close();
  ctx.state.integer(kApiPacketControlFile) = 0;
  ctx.state.integer(kApiBaseListFile) = 0;
  ctx.conferences.Clear();
  ctx.conferences.base_list_loaded = false;
}

// The intake steps for one packet file found by the search: all of the packet is stored, or
// nothing of it. The packet is disposed of only once its files are on the disk. False when a
// packet could not be undone: no other packet may start over its journal.
bool TakePacket(Context& ctx, ImportRun& run, const std::string& search_dir,
                const std::string& file_name) {
  SharedState& state = ctx.state;

  DrawListScreen(ctx);
  PutText(ctx, ctx.Msg(7), 5, 7, ctx.ColourOr(0x1E, 0x07));
  PutText(ctx, ctx.Msg(8), 5, 55, ctx.ColourOr(0x1E, 0x07));
  // The total counts the whole run: each packet's screen starts from what the run stored.
  ShowRunTotal(ctx, run.total);

  ctx.packet = CurrentPacket();
  ctx.packet.path = search_dir + TrimRight(file_name);
  ReportPacketFound(ctx, ctx.packet.path);

  int64_t size = FileSizeOf(ctx.packet.path);
  int16_t min_size = ctx.options.batch ? ctx.options.min_size : 0;
  if (size / 1024 < min_size) {
    ReportPacketPassedOver(ctx, ctx.packet.path,
                           "smaller than /MINSIZE " + std::to_string(min_size) + " KB (" +
                               std::to_string(size) + " bytes)");
    return true;
  }

  // The field ends before the separator at column 28; a long host name is cut to it.
  PutText(ctx, file_name.substr(0, 13), 5, 15, ctx.ColourOr(0x1B, 0x0F));

  ImportJournal journal;
  const std::string journal_path = ImportJournal::PathIn(state.string(kApiSettingsDir));
  ctx.packet.Check(journal.Begin(journal_path, ctx.packet.path, state.string(kApiWorkDir)),
                   journal_path);
  if (ctx.packet.failed()) {
    ReportPacketNotStored(ctx, ctx.packet.path, ctx.packet.fault, ctx.packet.fault_file,
                          ctx.packet.fault_reason);
    return true;
  }
  ctx.packet.watch = &journal;
  const int32_t total_before = run.total, personal_before = run.personal;
  run.conferences.clear();
  run.passed = {};
  const bool has_control = ImportOnePacket(ctx, run, journal);
  ctx.packet.watch = nullptr;

  const PacketFate fate = FateOfPacket(ctx);
  if (!ctx.packet.failed()) {
    int rc = journal.Commit(fate);
    ctx.packet.Check(rc, journal.failed_name().empty() ? journal_path : journal.failed_name());
  }
  // The packet goes before any staged file is put in place, so a failure here still undoes all.
  // A file put in its place during the run is not the packet: it stays.
  if (!ctx.packet.failed() && fate != PacketFate::kKeep) {
    if (!journal.HoldsPacket()) {
      ReportProblem(ctx, PrintableName(ctx.packet.path) +
                             " changed while it was imported; it is left as it is");
    } else {
      if (fate == PacketFate::kDelete) journal.HoldUntilDone(ctx.packet.path);
      if (DisposeOfPacketFile(ctx.packet.path, fate, &ctx.packet.renamed_to) != kDosOk) {
        ctx.packet.Fail(PacketFault::kDisposalFailed, ctx.packet.path);
      }
    }
  }
  if (ctx.packet.failed()) {
    const bool undone = journal.RollBack();
    ctx.packet.database_path.clear();
    // The run's figures and the screen's total no longer count the packet.
    run.total = total_before;
    run.personal = personal_before;
    ShowRunTotal(ctx, run.total);
    ForgetPacketConferences(ctx);
    ReportPacketNotStored(ctx, ctx.packet.path, ctx.packet.fault, ctx.packet.fault_file,
                          ctx.packet.fault_reason);
    if (!undone) ReportJournalStays(ctx, journal_path, "it could not be undone");
    return undone;
  }
  ctx.packet.database_path.clear();
  if (!PacketPassedOver(ctx)) {
    ReportPacketStored(ctx, run, total_before, personal_before, has_control);
  }
  // From here on the packet is complete: what fails is finished by the next run.
  // The staged files go in place before the inbox is flushed: the flush of their directories
  // then takes the packet's disposal to the disk with them.
  std::string problem;
  const bool in_place = journal.PutStagedInPlace();
  const std::string inbox = DirectoryPart(ctx.packet.path);
  if (int rc = fate == PacketFate::kKeep ? kDosOk : SyncByName(inbox); rc != kDosOk) {
    problem = "the directory " + PrintablePath(inbox) + " could not be flushed (DOS error " +
              std::to_string(rc) + ")";
  }
  if (!in_place && problem.empty()) {
    problem = PrintablePath(journal.failed_name()) + " could not be put in place";
  }
  // A change not known to be on the disk keeps the journal: the next run makes sure of it.
  if (!problem.empty()) {
    ReportJournalStays(ctx, journal_path, problem);
    return false;
  }
  journal.Drop();
  return true;
}

}  // namespace

void RunImportMode(Context& ctx, const std::function<bool(Context&)>& settle) {
  SharedState& state = ctx.state;
  bool have_table = ctx.conferences.Obtain(ctx.memory);
  const std::string work_dir = state.string(kApiWorkDir);

  if (state.integer(kApiImportLock) != 0) {
    ctx.final_message = ctx.Msg(40);
  } else if (!have_table) {
    ctx.final_message = ctx.Msg(37);
  } else if (!settle(ctx)) {
    // A stopped run that could not be settled is left for the next run; it said why.
  } else if (FileExists(work_dir + "*.*", kAttrAnyFile) || !ListTree(work_dir).empty()) {
    // What is left in the work directory now was not put there by an import.
    ctx.final_message = ctx.Msg(38, work_dir);
  } else {
    ctx.conferences.Clear();
    state.integer(kApiTableMemory) = 1;  // the table is held (its memory lives in ctx)
    ImportRun run;
    // The matches are listed once; a packet renamed on the way is not found again.
    std::vector<std::pair<std::string, std::string>> unusable;
    const auto found = PacketsToImport(ctx.options, &unusable);
    for (const auto& [name, why] : unusable) {
      ReportProblem(ctx, "/IMPORT: " + PrintableName(name) + " passed over: " + why);
    }
    if (found.empty() && unusable.empty()) {
      ReportNothingFound(ctx, PacketSpec(ctx.options.import_spec));
    }
    for (const auto& [search_dir, name] : found) {
      if (!TakePacket(ctx, run, search_dir, name)) break;
    }
  }

  ctx.conferences.Release();
  state.integer(kApiTableMemory) = 0;
  if (ctx.base_list_file.is_open()) ctx.base_list_file.Close();
  state.integer(kApiBaseListFile) = 0;
}

}  // namespace brax
