// The states a stop or a power cut can leave a directory tree in, built from a recorded run of the
// real program. A run is recorded by a preloaded logger (tests/support/preload) as a list of file
// system changes; with a snapshot of the tree before the run, the model below gives the tree after
// any prefix of those changes:
//   kKill       every change before the point applied (the program was killed there);
//   kPowerCut   only what was flushed: a file keeps the data of its last fsync (its starting
//               contents if never flushed), and a directory entry made or removed (create, mkdir,
//               rename, link, unlink, rmdir) holds only once its directory was flushed (a rename
//               across directories moves whole when either side is flushed);
//   kJournalAtLastFlush, kJournalAtCut  as a file system with one metadata journal (ext4) can
//               leave it: every entry change up to the last flush of anything, or up to the cut
//               (a periodic commit), survives with the modes and stamps of that moment, file
//               data only as flushed;
//   kTornWrite  as kKill, but the last change, a write, reached only half of its bytes;
//   kLaggingDirectory  as kKill, but one directory's entries were not written back since the last
//               flush of anything: its creations, renames and removals since then are lost (a
//               rename with the other directory too), all else reached the disk (one state for
//               each directory changed since that flush).
// States are materialised in place of the recorded tree (the program's settings name it by path).
// Files keep their inode in every state (hard links of the starting files and of each file a run
// creates are kept aside), so a check of a file's identity sees the same file as in the recorded
// run; only directories a run creates are new ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brax::test {

// One change of a recorded run; paths are relative to the recorded root ("" is the root). A change
// made through an open file names the file as it was called then.
struct FsOp {
  enum class Kind {
    kExec,
    kCreate,
    kMkdir,
    kWrite,
    kTrunc,
    kRename,
    kLink,
    kUnlink,
    kRmdir,
    kFsync,
    kRange,
    kSync,
    kMode,
    kMtime
  };
  Kind kind = Kind::kExec;
  std::string path, to;
  uint64_t dev = 0, ino = 0;
  int64_t offset = 0;  // write offset, new length, stamp seconds
  int64_t number = 0;  // mode, stamp nanoseconds, process id
  std::string data;    // bytes written; a process's argument words
  std::string anchor;  // a created file's hard link, which keeps its inode
};

enum class CutPolicy {
  kKill,
  kPowerCut,
  kJournalAtLastFlush,
  kJournalAtCut,
  kTornWrite,
  kLaggingDirectory
};
const char* PolicyName(CutPolicy policy);

// One entry of a materialisable tree.
struct FsEntry {
  bool dir = false;
  std::string data;
  unsigned mode = 0644;
  std::optional<std::pair<int64_t, int64_t>> mtime;  // none: whenever it is written
  std::string anchor;  // a hard link of the starting file, whose inode the entry keeps
  int node = -1;       // entries with the same node are one file under several names
};
using FsTree = std::map<std::string, FsEntry>;

struct CutState {
  size_t point = 0;  // changes applied before the cut
  CutPolicy policy = CutPolicy::kKill;
  FsTree tree;
};

// A file system as a snapshot plus the changes of a run.
class FsModel {
 public:
  struct Node {
    bool dir = false;
    std::string data, durable;
    unsigned mode = 0644, durable_mode = 0644;
    std::optional<std::pair<int64_t, int64_t>> mtime, durable_mtime;
    std::string anchor;
  };

  // The tree below `root` as it is now, every part of it taken as flushed; hard links of its files
  // are made in `anchors` (same file system, outside `root`).
  static FsModel Snapshot(const std::string& root, const std::string& anchors);

  // Applies one change; false for a change the model cannot place (an unknown file).
  bool Apply(const FsOp& op);
  // The tree as the program sees it, or as it survives a power cut.
  FsTree Current() const;
  FsTree Durable() const;
  // Entries as at the last flush of anything, or as now, with file data as flushed.
  FsTree JournalAtLastFlush() const;
  FsTree JournalAtCut() const;
  // The trees where one directory lags behind: see kLaggingDirectory.
  std::vector<FsTree> Lagging() const;
  // The current name of a file or directory ("?" when it has none).
  std::string NameOf(uint64_t dev, uint64_t ino) const;

 private:
  struct Entry {  // a directory entry change not yet flushed
    FsOp op;
    int node = -1;
  };
  static void ApplyEntry(std::map<std::string, int>& names, const Entry& entry);
  void FlushDirectory(const std::string& dir);
  struct Meta {
    unsigned mode = 0644;
    std::optional<std::pair<int64_t, int64_t>> mtime;
  };
  // The tree of `names`, with file data as flushed when `durable`, and modes and stamps as
  // flushed, or from `meta` when given (else as now).
  FsTree Tree(const std::map<std::string, int>& names, bool durable,
              const std::vector<Meta>* meta = nullptr) const;
  std::vector<Meta> MetaNow() const;
  int NodeOf(uint64_t dev, uint64_t ino) const;
  int NewNode(const FsOp& op, bool dir);

  std::vector<Node> nodes_;
  std::map<std::string, int> names_, durable_names_;
  std::vector<Entry> pending_;
  // The names at the last flush of anything, and the entry changes since.
  std::map<std::string, int> flushed_names_;
  std::vector<Meta> flushed_meta_;
  std::vector<Entry> since_flush_;
  std::map<std::pair<uint64_t, uint64_t>, int> ids_;
};

// A recorded run (or several runs one after the other) on the tree below a root.
class PowerCutRecording {
 public:
  // Takes the tree below `root` as the starting state; `scratch` (same file system, outside
  // `root`) holds the kept hard links and the log.
  PowerCutRecording(const std::string& root, const std::string& scratch);

  // What a run to be recorded needs in its environment (the preloaded logger and where it logs).
  std::map<std::string, std::string> Environment() const;
  // What any run of the tests may add to its environment: flushes that return at once.
  static std::map<std::string, std::string> QuickFlushes();
  // Reads what the runs logged. Empty when all went well; otherwise what could not be placed.
  std::string Finish();

  size_t size() const { return ops_.size(); }
  const FsOp& op(size_t k) const { return ops_[k]; }
  // "write bbs/X/MESSAGES.DAT 128 bytes at 3456", for reports.
  const std::string& Label(size_t k) const { return labels_[k]; }
  // The index of the first change made by the n-th process (0-based) the runs started, or size().
  size_t ProcessStart(int n) const;
  // The index of the first change of `kind` on `path` at or after `from`, or size().
  size_t Find(FsOp::Kind kind, const std::string& path, size_t from = 0) const;
  // The tree before the runs, and after every recorded change (what the runs left).
  FsTree Start() const { return start_.Current(); }
  FsTree Final() const;

  // Cut points among [from, to): after every change that is not a write (creations, renames,
  // removals, truncations, flushes), after every write to a file named in `every_write_to`, and
  // after `writes` other writes spread evenly; always `from`.
  std::vector<size_t> CutPoints(size_t from, size_t to, size_t writes,
                                const std::vector<std::string>& every_write_to = {}) const;
  // The states the cuts at `points` leave under every policy (a torn write only where the change
  // before the point is a write), in order; states equal to an earlier one are left out unless
  // `all`.
  std::vector<CutState> States(const std::vector<size_t>& points, bool all = false) const;

  // Makes the tree below the root exactly `tree`.
  void Materialize(const FsTree& tree) const;

 private:
  std::string root_, scratch_, log_, anchors_;
  FsModel start_;
  std::vector<FsOp> ops_;
  std::vector<std::string> labels_;
};

// Every file below `root` by relative name (directories as "name/" with no bytes), except the
// names in `skip`.
std::map<std::string, std::string> TreeFiles(const std::string& root,
                                             const std::vector<std::string>& skip = {});
// Files of an FsTree, as TreeFiles gives them.
std::map<std::string, std::string> TreeFiles(const FsTree& tree);
// Empty when equal; otherwise names missing and extra files, and for the first file that differs
// its first differing byte with the bytes around it.
std::string FirstDifference(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want);

}  // namespace brax::test
