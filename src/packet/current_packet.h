// The packet file being imported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"
#include "platform/memory_pool.h"

namespace brax {

// Told before a packet's import rewrites one of the reader's files whole, so the change can be
// undone or finished: the new file is written under a staged name and put in place once the
// packet is complete.
class FileChangeWatch {
 public:
  virtual ~FileChangeWatch() = default;
  // The name to write the target under; a status other than kDosOk when the change could not
  // be made safe: the file must stay as it is.
  virtual int StageChange(std::string_view target, std::string* staged) = 0;
  // Whether a new file for the target is already staged.
  virtual bool IsStaged(std::string_view target) const = 0;
  // Notes what the work directory holds now as the packet's (the unpacked files, and index files
  // built for a packet without them).
  virtual int NoteUnpacked() = 0;
  // Removes what the packet unpacked into the work directory; the first entry that could not go.
  virtual std::string RemoveUnpacked() = 0;
  // A file just opened or created for the packet, before anything is written to it: one the
  // packet made is noted as the packet's (the only kind an undo deletes).
  virtual int NoteCreated(std::string_view name) = 0;
  // Files matching the pattern that the packet is about to make in the work directory: those
  // not there now are its own (an empty one is taken as made and stopped before its note).
  // Flushed before the first of them is made.
  virtual int NoteWorkFilesToMake(const std::string& dir, const std::string& pattern) = 0;
  // A folder the unpack made for its own use in the work directory: noted, flushed, once made
  // (still empty) and again before anything is moved out of it, with what it then holds. A stop
  // removes it with everything in it, and the files moved out of it.
  virtual int NoteUnpackFolder(const std::string& dir) = 0;
  // Makes, empty, those of the files named that are not there yet, and notes them all as the
  // packet's in one go: one flush in place of one for each file NoteCreated would note. A file
  // made here that NoteCreated is never told of is removed again before the packet completes,
  // so the files left are the ones a packet making each file in its turn leaves.
  virtual int MakeFiles(const std::vector<std::string>& names) = 0;
};

// The watch of a packet imported without a journal, as unit tests import one: each file is
// written under its own name, and nothing is noted or removed.
class NoChangeWatch final : public FileChangeWatch {
 public:
  int StageChange(std::string_view target, std::string* staged) override {
    *staged = std::string(target);
    return kDosOk;
  }
  bool IsStaged(std::string_view) const override { return false; }
  int NoteUnpacked() override { return kDosOk; }
  std::string RemoveUnpacked() override { return std::string(); }
  int NoteCreated(std::string_view) override { return kDosOk; }
  int NoteWorkFilesToMake(const std::string&, const std::string&) override { return kDosOk; }
  int NoteUnpackFolder(const std::string&) override { return kDosOk; }
  int MakeFiles(const std::vector<std::string>&) override { return kDosOk; }
};

// Why a packet could not be stored whole.
enum class PacketFault {
  kNone,
  kWriteFailed,
  kDiskFull,
  kDeleteFailed,
  kBaseFull,
  kDisposalFailed,
  kUnpackFailed,  // the archiver failed or was stopped, or an unpacked file could not be written
  kNoSpace,       // its messages would take more space than the base's disk has free
  kReadFailed,    // a file the packet brought could not be read
};

struct CurrentPacket {
  std::string path;  // search directory + the name found
  uint16_t messages_taken = 0;
  bool rename_allowed = false;
  std::string renamed_to;            // the new name once the packet file was renamed
  FileChangeWatch* watch = nullptr;  // set while the packet's changes can be undone
  PacketFault fault = PacketFault::kNone;
  std::string fault_file;    // the file whose change failed
  std::string fault_reason;  // why the unpack failed (kUnpackFailed)
  // Bytes the base's disk has free beyond what the packet was found to need (its message file,
  // index files and messages named again, with a margin): room for messages that overlap.
  int64_t spare_space = INT64_MAX;

  std::string database_path;  // where the settings file is written while the packet lasts
  NoChangeWatch no_watch;     // stands in while `watch` is null

  // The watch, or a no-op one while there is none.
  FileChangeWatch& changes() {
    if (watch != nullptr) return *watch;
    return no_watch;
  }
  const FileChangeWatch& changes() const {
    if (watch != nullptr) return *watch;
    return no_watch;
  }

  // Where a file the packet brought could not go, and why: a directory holds the name, or the
  // user made the file there read-only.
  struct BlockedTarget {
    std::string target;
    std::string why;
  };
  std::vector<BlockedTarget> blocked_targets;

  // The name a file rewritten whole is written under (the file itself without a watch); false,
  // with the packet failed, when the file must be left alone.
  bool StageChange(std::string_view target, std::string* staged) {
    Check(changes().StageChange(target, staged), target);
    return !failed();
  }
  // After a file of the reader was opened or created to be written to, before the first write:
  // false, with the packet failed, when the watch could not note it: nothing may be written.
  bool NoteCreated(std::string_view name) {
    const int status = changes().NoteCreated(name);
    Check(status, name);
    return status == kDosOk;
  }
  // The target exists, or a new file for it is staged.
  bool TargetTaken(std::string_view target) const;
  // Keeps the first failure of the packet; later steps see failed() and stop.
  void Fail(PacketFault why, std::string_view dos_name) {
    if (fault != PacketFault::kNone) return;
    fault = why;
    fault_file = std::string(dos_name);
  }
  // A read status of a file the packet brought that is there: a failure fails the packet, as
  // what the file holds would be lost.
  void CheckRead(int status, std::string_view dos_name) {
    if (status != kDosOk) Fail(PacketFault::kReadFailed, dos_name);
  }
  // A write status: anything but success is a failure of the packet.
  void Check(int status, std::string_view dos_name) {
    if (status != kDosOk) {
      Fail(status == kDosDiskFull ? PacketFault::kDiskFull : PacketFault::kWriteFailed, dos_name);
    }
  }
  // The packet was not unpacked whole: none of it may be stored.
  void FailUnpack(std::string_view reason) {
    if (fault != PacketFault::kNone) return;
    fault = PacketFault::kUnpackFailed;
    fault_reason = std::string(reason);
  }
  bool failed() const { return fault != PacketFault::kNone; }
};

// Moves a file the packet brought to its place among the reader's files (Move file), noted
// first so it can be undone; false, with the packet failed, when it could not be done whole. A
// directory of the target's name and a read-only target stay: the file is left out, with a note.
bool TakeOverFile(MemoryPool& memory, CurrentPacket& packet, std::string_view source,
                  std::string_view target);

}  // namespace brax
