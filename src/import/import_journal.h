// The undo journal of one packet's import: what the reader's files held before the packet
// changed them, flushed to disk before each change, so a stopped or failed import can be undone
// and the packet taken again whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "control/context.h"
#include "packet/current_packet.h"
#include "packet/disposal.h"
#include "platform/dos_file.h"

namespace brax {

class ImportJournal : public FileChangeWatch {
 public:
  // How much of a file's old content is kept: the tail that an append may overwrite (a torn
  // record or block), or all of it for a file rewritten in place or replaced.
  enum class Keep : uint8_t { kTail = 0, kWhole = 1 };

  // The journal in the settings directory.
  static std::string PathIn(const std::string& settings_dir);

  ImportJournal() = default;
  ~ImportJournal() override;
  ImportJournal(const ImportJournal&) = delete;
  ImportJournal& operator=(const ImportJournal&) = delete;

  // Creates the journal of the packet, flushed to disk, before the packet is unpacked into the
  // work directory; from here on the work directory's files are the run's own.
  // Each operation gives kDosOk or the status of the journal write that failed.
  int Begin(const std::string& journal_path, const std::string& packet_path,
            const std::string& work_dir);
  // Notes the files' state before the packet touches any of them, with one flush.
  int NoteFiles(const std::vector<std::string>& dos_names, Keep keep);
  // Notes that files matching the pattern in the directory and not there now are the packet's.
  int NoteNewFilesIn(const std::string& dir, const std::string& pattern);
  // A file replaced or created by the packet (a bulletin, a service file, an attachment).
  int BeforeChange(std::string_view dos_name) override;
  // Flushes every file the packet changed and then the decision that the packet is complete.
  int Commit(PacketFate fate);
  // Puts every noted file back as it was, empties the work directory and drops the journal.
  // False when a file could not be put back: the journal then stays for the next run.
  bool RollBack();
  // The file whose flush failed in Commit.
  const std::string& failed_name() const { return failed_name_; }
  // Removes the journal once the packet is complete and disposed of.
  void Drop();

 private:
  int Append(const std::string& payload);
  int WriteFrames(const std::string& frames);
  std::string FileRecord(const std::string& dos_name, Keep keep);

  DosFile file_;
  std::string path_;
  std::vector<std::string> noted_;
  std::unordered_set<std::string> noted_keys_;
  std::vector<std::string> watched_dirs_;  // directories with new-file patterns
  int64_t committed_at_ = -1;              // the journal's length before its decision record
  std::string failed_name_;                // the file a failed flush of Commit was for
};

// Before anything else changes the reader's files: a journal left by a stopped import is finished
// (the packet was complete: its disposal is done again if needed) or rolled back (the base as
// before the packet, the work directory emptied), so an import then takes the packet afresh.
// False, with the final message set, when a file could not be put back: the journal stays for the
// next run, and nothing may change the files until then.
bool RecoverInterruptedImport(Context& ctx);

}  // namespace brax
