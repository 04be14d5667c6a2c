// The journal of one packet's import. Before the packet's commit the reader's files only grow
// (the old length, identity and the torn tail a write may overwrite are noted first); files
// rewritten whole are written beside their targets under staged names and put in place by renames
// in the commit, which a later run redoes. So a stopped import is undone by cutting files back,
// or finished by redoing its renames, and never touches a byte the stopped run did not write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "packet/current_packet.h"
#include "packet/disposal.h"
#include "platform/dos_file.h"
#include "platform/file_state.h"
#include "platform/held_files.h"

namespace brax {

class ImportJournal : public FileChangeWatch {
 public:
  // The journal in the settings directory.
  static std::string PathIn(const std::string& settings_dir);

  ImportJournal() = default;
  ~ImportJournal() override;
  ImportJournal(const ImportJournal&) = delete;
  ImportJournal& operator=(const ImportJournal&) = delete;

  // Creates the journal of the packet (its path and identity) before anything else of the
  // packet happens; it reaches the disk, its name with it, at the first flush, which comes before
  // any change. Each operation gives kDosOk or the status of what failed.
  int Begin(const std::string& journal_path, const std::string& packet_path,
            const std::string& work_dir);
  // The unpack is about to begin in the empty work directory: until NoteUnpacked, what is
  // there is the unpack's.
  int NoteUnpack();
  // What the work directory holds now, subdirectories included: the packet's own files, and the
  // only ones ever removed from it. Written, and flushed with the next record that is.
  int NoteUnpacked() override;
  // Whether the packet file is still the one Begin noted (device, inode, size, time).
  bool HoldsPacket() const;
  // Notes the length and identity of files the packet appends to, with the part after the last
  // whole record of `record_size` bytes, which an append overwrites. Like NoteNewFilesIn, only
  // written: Flush, or a later step that flushes, puts the notes on the disk in one go, before
  // any of these files changes.
  int NoteFiles(const std::vector<std::string>& dos_names, int64_t record_size);
  // Notes that files matching the pattern in the directory and not there now are the packet's.
  int NoteNewFilesIn(const std::string& dir, const std::string& pattern);
  int NoteWorkFilesToMake(const std::string& dir, const std::string& pattern) override;
  int NoteUnpackFolder(const std::string& dir) override;
  // Flushes what was written of the journal and not yet flushed.
  int Flush();
  // A file the packet rewrites whole: the name it is written under until the commit; every note
  // before it is flushed.
  int StageChange(std::string_view target, std::string* staged) override;
  // StageChange without the flush: the staged name's note is flushed with the next record that
  // is, and nothing may be written under the name before then.
  int StageAhead(std::string_view target, std::string* staged);
  bool IsStaged(std::string_view target) const override;
  // Removes what the unpack made in the work directory; the first entry that could not go.
  std::string RemoveUnpacked() override;
  // Notes the identity of a file the packet has just made (it is empty, and was not there when
  // noted), so that an undo deletes that file and no other of its name.
  int NoteCreated(std::string_view name) override;
  int MakeFiles(const std::vector<std::string>& names) override;
  // Flushes every file the packet wrote, all together, and then the decision that the packet is
  // complete.
  int Commit(PacketFate fate);
  // Puts the staged files in place (after Commit). False when one could not be: the journal
  // then stays for the next run, which finishes it.
  bool PutStagedInPlace();
  // Takes back everything the packet did, empties what it unpacked and drops the journal.
  // False when a file could not be put back: the journal then stays for the next run.
  bool RollBack();
  // The file whose flush failed in Commit, or the file that could not be put in place.
  const std::string& failed_name() const { return failed_name_; }
  // Keeps a file the packet is about to delete open until the packet is done, so that the
  // deletion frees nothing while the packet's flushes wait on the disk.
  void HoldUntilDone(std::string_view name);
  // Removes the journal once the packet is complete and disposed of, flushed.
  int Drop();

 private:
  // Each record is written at once; `flush` puts it and every one before it on the disk.
  int Append(const std::string& payload, bool flush = true);
  int WriteFrames(const std::string& frames, bool flush);
  int AppendNewFiles(const std::string& dir, const std::string& pattern, bool flush);

  DosFile file_;
  std::string path_;
  std::string packet_path_;
  FileState packet_;
  std::string work_dir_;
  std::vector<std::string> noted_;
  std::vector<FileState> noted_states_;  // each noted file as it was noted
  std::unordered_set<std::string> noted_keys_;
  std::unordered_set<std::string> existed_keys_;  // noted files that were there before
  std::unordered_set<std::string> created_keys_;  // files noted as made by the packet
  // Files MakeFiles made that no step has taken yet, by key, as they were made: removed by
  // Commit. Looked up by key, so that a packet of thousands of conferences takes no longer.
  struct MadeFile {
    std::string name;
    FileState state;
  };
  std::unordered_map<std::string, MadeFile> made_unused_;
  std::vector<std::string> watched_dirs_;  // directories with new-file patterns
  std::vector<std::pair<std::string, std::string>> staged_;  // staged name, target
  std::vector<std::string> staged_keys_;  // each target's host path, upper case: looked up once
  std::vector<TreeEntry> unpacked_;
  int64_t committed_at_ = -1;  // the journal's length before its decision record
  bool unflushed_ = false;     // records written since the last flush
  bool entry_flushed_ = false;  // the journal's directory entry is on the disk
  std::string failed_name_;
  // Large files deleted by the packet, held open: freed by a child once the packet is done.
  HeldFiles deleted_;
};

}  // namespace brax
