/*
 * Builds the directory trees that a stop or a power cut could leave behind. It does this by
 * replaying a run's logged file system changes over a snapshot, and can then write any chosen tree
 * back over the root and compare trees byte by byte. FsModel keeps one node per file or directory,
 * holding current and flushed data, mode and stamp. It also keeps three name maps: names as now,
 * names as flushed, and names at the last flush of anything. PowerCutRecording::Finish parses the
 * log into FsOps and fills ops_, so it must run before ProcessStart, Find, CutPoints or States.
 * States replays a copy of the starting model up to each cut point and asks it for one tree per
 * policy.
 */
#include "support/power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <unordered_set>

#include "support/e2e.h"

namespace brax::test {

namespace fs = std::filesystem;

namespace {

// Returns everything before the last slash, so "a/b/c" gives "a/b". A name with no slash lies in
// the root, which is given as "".
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// `path` is `dir` or lies below it.
bool Within(const std::string& path, const std::string& dir) {
  // An empty `dir` is the root, which holds every path. The slash check keeps "ab" from counting
  // as lying within "a".
  return path == dir || dir.empty() ||
         (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
          path[dir.size()] == '/');
}

// These kinds add or remove names. They go through names_, pending_ and since_flush_ instead of a
// node's data.
bool IsEntryChange(FsOp::Kind kind) {
  using K = FsOp::Kind;
  return kind == K::kCreate || kind == K::kMkdir || kind == K::kRename || kind == K::kLink ||
         kind == K::kUnlink || kind == K::kRmdir;
}

// Each pair of lowercase hex digits becomes one byte, so "41" gives the byte 65. A trailing odd
// digit is dropped, and "-" stands for an empty string.
std::string Unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  }
  return out;
}

// A state's bytes in one string, to tell states apart.
std::string Fingerprint(const FsTree& tree) {
  // FsTree is a std::map, so entries come in name order and equal trees give equal strings. The
  // data is prefixed with its length so its bytes cannot run into the next field.
  std::string out;
  for (const auto& [name, entry] : tree) {
    out += name + '\0' + (entry.dir ? "d" : "f") + std::to_string(entry.mode) + '\0' +
           std::to_string(entry.node) + '\0' + std::to_string(entry.data.size()) + ':' + entry.data;
    if (entry.mtime)
      out += std::to_string(entry.mtime->first) + '.' + std::to_string(entry.mtime->second);
    out += '\0';
  }
  return out;
}

}  // namespace

// The "?" after the switch is reached only for a value outside the enum.
const char* PolicyName(CutPolicy policy) {
  switch (policy) {
    case CutPolicy::kKill:
      return "killed";
    case CutPolicy::kPowerCut:
      return "power cut";
    case CutPolicy::kJournalAtLastFlush:
      return "power cut, journal committed at the last flush";
    case CutPolicy::kJournalAtCut:
      return "power cut, journal committed at the cut";
    case CutPolicy::kTornWrite:
      return "torn write";
    case CutPolicy::kLaggingDirectory:
      return "directory not written back";
  }
  return "?";
}

// Node 0 is the root directory itself. Its (dev, ino) is registered only when lstat succeeds.
FsModel FsModel::Snapshot(const std::string& root, const std::string& anchors) {
  FsModel model;
  fs::create_directories(anchors);
  struct stat st;
  Node top;
  top.dir = true;
  model.nodes_.push_back(top);
  if (::lstat(root.c_str(), &st) == 0) model.ids_[{st.st_dev, st.st_ino}] = 0;
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(e.path(), root).string());
  }
  // After sorting, a directory comes before its contents, so node ids follow name order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = root + "/" + name;
    if (::lstat(path.c_str(), &st) != 0) continue;
    // Only directories and regular files become nodes; symlinks and special files are left out of
    // the model.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    auto known = model.ids_.find({st.st_dev, st.st_ino});
    // The inode already has a node, so this name is another hard link of it and shares that node.
    if (known != model.ids_.end()) {
      model.names_[name] = known->second;
      continue;
    }
    Node node;
    node.dir = S_ISDIR(st.st_mode);
    node.mode = node.durable_mode = st.st_mode & 07777;
    if (!node.dir) {
      node.data = node.durable = ReadFileBytes(path);
      node.mtime = node.durable_mtime =
          std::make_pair(int64_t{st.st_mtim.tv_sec}, int64_t{st.st_mtim.tv_nsec});
      // The anchor is named after the id this node is about to get. If linking fails, the anchor
      // stays empty and Materialize writes the file afresh.
      node.anchor = anchors + "/" + std::to_string(model.nodes_.size());
      if (::link(path.c_str(), node.anchor.c_str()) != 0) node.anchor.clear();
    }
    model.ids_[{st.st_dev, st.st_ino}] = static_cast<int>(model.nodes_.size());
    model.names_[name] = static_cast<int>(model.nodes_.size());
    model.nodes_.push_back(node);
  }
  // The starting tree counts as fully flushed: every name map and every durable field equals the
  // current one.
  model.durable_names_ = model.flushed_names_ = model.names_;
  return model;
}

// Returns -1 for an unknown inode and 0 for the root.
int FsModel::NodeOf(uint64_t dev, uint64_t ino) const {
  auto it = ids_.find({dev, ino});
  return it == ids_.end() ? -1 : it->second;
}

// op.number carries the creation mode. The node's flushed data stays empty. Directories get no
// anchor. If an inode number is reused, (dev, ino) now points to the newest node.
int FsModel::NewNode(const FsOp& op, bool dir) {
  Node node;
  node.dir = dir;
  node.mode = static_cast<unsigned>(op.number);
  // A new file holds nothing until it is flushed.
  node.durable_mode = node.mode;
  if (!dir) node.anchor = op.anchor;
  ids_[{op.dev, op.ino}] = static_cast<int>(nodes_.size());
  nodes_.push_back(node);
  return static_cast<int>(nodes_.size()) - 1;
}

// With several hard links, the alphabetically first name wins. An unknown inode gets -1, which no
// name maps to, so it yields "?".
std::string FsModel::NameOf(uint64_t dev, uint64_t ino) const {
  int node = NodeOf(dev, ino);
  if (node == 0) return ".";
  for (const auto& [name, id] : names_) {
    if (id == node) return name;
  }
  return "?";
}

// A link whose source name is absent, or a rename of an absent name or onto itself, leaves `names`
// unchanged.
void FsModel::ApplyEntry(std::map<std::string, int>& names, const Entry& entry) {
  const FsOp& op = entry.op;
  switch (op.kind) {
    case FsOp::Kind::kCreate:
    case FsOp::Kind::kMkdir:
      names[op.path] = entry.node;
      break;
    case FsOp::Kind::kLink:
      if (names.count(op.path)) names[op.to] = names[op.path];
      break;
    case FsOp::Kind::kUnlink:
    case FsOp::Kind::kRmdir:
      names.erase(op.path);
      break;
    case FsOp::Kind::kRename: {
      // A rename first drops everything at or below the target, then moves the source and all
      // names below it. Example: with "a", "a/x", "b" and "b/y", renaming "a" to "b" leaves "b"
      // and "b/x".
      if (!names.count(op.path) || op.path == op.to) break;
      std::map<std::string, int> moved;
      for (auto it = names.begin(); it != names.end();) {
        if (Within(it->first, op.to)) {
          it = names.erase(it);
        } else if (Within(it->first, op.path)) {
          moved[op.to + it->first.substr(op.path.size())] = it->second;
          it = names.erase(it);
        } else {
          ++it;
        }
      }
      names.insert(moved.begin(), moved.end());
      break;
    }
    default:
      break;
  }
}

// Makes the pending entry changes of `dir` durable, with the earlier changes they build on (the
// creation of a file before its rename, the directory a file was created in).
void FsModel::FlushDirectory(const std::string& dir) {
  // The first pass picks the pending changes that have a source or target directly in `dir`.
  std::vector<bool> chosen(pending_.size(), false);
  auto paths = [](const FsOp& op) {
    std::vector<std::string> out{op.path};
    if (op.kind == FsOp::Kind::kRename || op.kind == FsOp::Kind::kLink) out.push_back(op.to);
    return out;
  };
  for (size_t j = 0; j < pending_.size(); ++j) {
    for (const std::string& p : paths(pending_[j].op)) {
      if (Parent(p) == dir) chosen[j] = true;
    }
  }
  // Walking backwards lets a pulled-in change pull in its own earlier prerequisites. Example:
  // mkdir "d" then create "d/f"; flushing "d" picks the create, and "d/f" lying within "d" pulls
  // in the mkdir.
  for (size_t i = pending_.size(); i-- > 0;) {
    if (chosen[i]) continue;
    for (size_t j = i + 1; j < pending_.size() && !chosen[i]; ++j) {
      if (!chosen[j]) continue;
      for (const std::string& a : paths(pending_[i].op)) {
        for (const std::string& b : paths(pending_[j].op)) {
          if (Within(b, a)) chosen[i] = true;
        }
      }
    }
  }
  // Picked changes reach durable_names_ in log order. The rest stay pending for a later flush of
  // their own directory.
  std::vector<Entry> left;
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (chosen[i]) {
      ApplyEntry(durable_names_, pending_[i]);
    } else {
      left.push_back(pending_[i]);
    }
  }
  pending_ = left;
}

// An entry change updates names_ at once. It is queued in pending_ until its directory is flushed,
// and in since_flush_ until anything is flushed. It returns false for unlink, rmdir, rename or
// link of a name not present, and for a data change on an unknown inode.
bool FsModel::Apply(const FsOp& op) {
  using K = FsOp::Kind;
  if (IsEntryChange(op.kind)) {
    Entry entry{op, -1};
    if (op.kind == K::kCreate || op.kind == K::kMkdir) {
      entry.node = NewNode(op, op.kind == K::kMkdir);
    } else if (op.kind == K::kLink) {
      auto it = names_.find(op.path);
      if (it == names_.end()) return false;
      entry.node = it->second;
    } else if (!names_.count(op.path)) {
      return false;
    }
    ApplyEntry(names_, entry);
    pending_.push_back(entry);
    since_flush_.push_back(entry);
    return true;
  }
  // These kinds are accepted without changing any state.
  if (op.kind == K::kExec || op.kind == K::kRange) return true;
  // Any sync or fsync counts as a flush of anything. It records names and metadata for the journal
  // policies and restarts the window that Lagging looks at.
  if (op.kind == K::kSync || op.kind == K::kFsync) {
    flushed_names_ = names_;
    flushed_meta_ = MetaNow();
    since_flush_.clear();
  }
  // A sync makes every node and every pending entry durable.
  if (op.kind == K::kSync) {
    for (Node& node : nodes_) {
      node.durable = node.data;
      node.durable_mode = node.mode;
      node.durable_mtime = node.mtime;
    }
    durable_names_ = names_;
    pending_.clear();
    return true;
  }
  const int id = NodeOf(op.dev, op.ino);
  if (id < 0) return false;
  Node& node = nodes_[id];
  switch (op.kind) {
    // A write past the end fills the gap with zeros: 3 bytes at offset 10 into a 4-byte file give
    // 13 bytes, 6 of them zero. The stamp becomes unknown, meaning whenever the file is written.
    case K::kWrite: {
      const size_t end = static_cast<size_t>(op.offset) + op.data.size();
      if (node.data.size() < end) node.data.resize(end, '\0');
      node.data.replace(static_cast<size_t>(op.offset), op.data.size(), op.data);
      node.mtime.reset();
      break;
    }
    case K::kTrunc:
      node.data.resize(static_cast<size_t>(op.offset), '\0');
      node.mtime.reset();
      break;
    case K::kMode:
      node.mode = static_cast<unsigned>(op.number);
      break;
    case K::kMtime:
      node.mtime = std::make_pair(op.offset, op.number);
      break;
    case K::kFsync:
      // An fsync of a directory also flushes its pending entries. The root's name "." is mapped to
      // "" to match Parent. An fsync of a file leaves its own name pending.
      if (node.dir) {
        std::string name = NameOf(op.dev, op.ino);
        FlushDirectory(name == "." ? "" : name);
      }
      node.durable = node.data;
      node.durable_mode = node.mode;
      node.durable_mtime = node.mtime;
      break;
    default:
      break;
  }
  return true;
}

// The vector is indexed by node id. Nodes created after the call fall outside it, and Tree then
// uses their current values.
std::vector<FsModel::Meta> FsModel::MetaNow() const {
  std::vector<Meta> meta;
  for (const Node& node : nodes_) meta.push_back({node.mode, node.mtime});
  return meta;
}

// Names come in sorted order, so a parent is placed before its children. A name whose parent is
// missing, or is a file, is dropped along with everything below it.
FsTree FsModel::Tree(const std::map<std::string, int>& names, bool durable,
                     const std::vector<Meta>* meta) const {
  FsTree tree;
  for (const auto& [name, id] : names) {
    // An entry whose directory did not survive is gone with it.
    const std::string parent = Parent(name);
    if (!parent.empty() && (!tree.count(parent) || !tree[parent].dir)) continue;
    const Node& node = nodes_[id];
    FsEntry entry;
    entry.dir = node.dir;
    entry.node = id;
    entry.anchor = node.anchor;
    entry.data = durable ? node.durable : node.data;
    entry.mode = durable ? node.durable_mode : node.mode;
    entry.mtime = durable ? node.durable_mtime : node.mtime;
    // When `meta` is given, it overrides mode and stamp even in durable mode; file data still
    // follows `durable`.
    if (meta != nullptr) {
      const bool known = static_cast<size_t>(id) < meta->size();
      entry.mode = known ? (*meta)[id].mode : node.mode;
      entry.mtime = known ? (*meta)[id].mtime : node.mtime;
    }
    tree[name] = entry;
  }
  return tree;
}

FsTree FsModel::Current() const { return Tree(names_, false); }

// This returns one tree per directory touched since the last flush, and none if nothing changed.
// Example: after create "d/a" and rename "e/b" to "d/c", the tree for "d" loses both changes. The
// tree for "e" loses only the rename and keeps "d/a". File data stays current.
std::vector<FsTree> FsModel::Lagging() const {
  auto touches = [](const Entry& e, const std::string& dir) {
    return Parent(e.op.path) == dir || (!e.op.to.empty() && Parent(e.op.to) == dir);
  };
  std::set<std::string> dirs;
  for (const Entry& e : since_flush_) {
    dirs.insert(Parent(e.op.path));
    if (!e.op.to.empty()) dirs.insert(Parent(e.op.to));
  }
  std::vector<FsTree> trees;
  for (const std::string& dir : dirs) {
    std::map<std::string, int> names = flushed_names_;
    for (const Entry& e : since_flush_) {
      if (!touches(e, dir)) ApplyEntry(names, e);
    }
    trees.push_back(Tree(names, false));
  }
  return trees;
}
// Both the names and the file data are as flushed.
FsTree FsModel::Durable() const { return Tree(durable_names_, true); }
// With no flush yet, flushed_meta_ is empty, so modes and stamps fall back to their durable
// values.
FsTree FsModel::JournalAtLastFlush() const {
  return Tree(flushed_names_, true, flushed_meta_.empty() ? nullptr : &flushed_meta_);
}

// Every entry change survives, with the modes and stamps of the cut, but file data only as
// flushed.
FsTree FsModel::JournalAtCut() const {
  const std::vector<Meta> meta = MetaNow();
  return Tree(names_, true, &meta);
}

// Trailing slashes are trimmed, but "/" itself is kept.
PowerCutRecording::PowerCutRecording(const std::string& root, const std::string& scratch)
    : root_(root), scratch_(scratch) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  // Several recordings may share the scratch directory: each takes the first free number.
  std::string tag;
  // Snapshot creates "anchors-n", so the loop's chosen number is taken before another recording
  // looks.
  for (int n = 1; tag.empty(); ++n) {
    if (!fs::exists(scratch_ + "/anchors-" + std::to_string(n))) tag = std::to_string(n);
  }
  log_ = scratch_ + "/power-cut-" + tag + ".log";
  start_ = FsModel::Snapshot(root_, scratch_ + "/anchors-" + tag);
  anchors_ = scratch_ + "/anchors-" + tag + "-created";
  fs::create_directories(anchors_);
  // Removing the log means Finish reads only what runs log after this point.
  fs::remove(log_);
}

// Any existing ASAN_OPTIONS are kept and the extra option is appended. When the variable is unset,
// the value starts with ':'.
std::map<std::string, std::string> PowerCutRecording::QuickFlushes() {
  std::map<std::string, std::string> env = {{"LD_PRELOAD", BRAX_POWER_CUT_SHIM},
                                            {"POWER_CUT_NO_FLUSH", "1"}};
  // A sanitizer's runtime would insist on coming first among the loaded libraries.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  return env;
}

// The created-file anchors go to their own directory, separate from the snapshot's.
std::map<std::string, std::string> PowerCutRecording::Environment() const {
  std::map<std::string, std::string> env = QuickFlushes();
  env["POWER_CUT_LOG"] = log_;
  env["POWER_CUT_ROOT"] = root_;
  env["POWER_CUT_ANCHORS"] = anchors_;
  return env;
}

// Each line is a kind word followed by that kind's fields in a fixed order, with paths and byte
// strings in hex. Unknown lines are reported, up to 80 characters, and dropped. Changes that
// cannot be placed are reported but still kept. Each call appends to ops_ and labels_.
std::string PowerCutRecording::Finish() {
  using K = FsOp::Kind;
  static const std::map<std::string, K> kKinds = {
      {"exec", K::kExec},   {"create", K::kCreate}, {"mkdir", K::kMkdir}, {"write", K::kWrite},
      {"trunc", K::kTrunc}, {"rename", K::kRename}, {"link", K::kLink},   {"unlink", K::kUnlink},
      {"rmdir", K::kRmdir}, {"fsync", K::kFsync},   {"range", K::kRange}, {"sync", K::kSync},
      {"mode", K::kMode},   {"mtime", K::kMtime}};
  auto relative = [&](const std::string& hex) {
    std::string path = Unhex(hex);
    // This strips the root and the slash after it; a path no longer than the root maps to "", the
    // root.
    return path.size() > root_.size() ? path.substr(root_.size() + 1) : std::string();
  };
  std::string problems;
  std::istringstream in(fs::exists(log_) ? ReadFileBytes(log_) : "");
  std::string line;
  // The model is replayed while parsing so that a change made through an open file gets the file's
  // name at that moment. That name is stored in op.path, where Find and the labels see it.
  FsModel replay = start_;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    auto kind = kKinds.find(word);
    if (kind == kKinds.end()) {
      problems += "unknown line: " + line.substr(0, 80) + "\n";
      continue;
    }
    FsOp op;
    op.kind = kind->second;
    std::string a, b;
    switch (op.kind) {
      case K::kExec:
        words >> op.number >> a;
        op.data = Unhex(a);
        break;
      case K::kCreate:
        words >> a >> op.dev >> op.ino >> op.number >> b;
        op.path = relative(a);
        op.anchor = Unhex(b);
        break;
      case K::kMkdir:
        words >> a >> op.dev >> op.ino >> op.number;
        op.path = relative(a);
        break;
      case K::kWrite:
        words >> op.dev >> op.ino >> op.offset >> a;
        op.data = Unhex(a);
        break;
      case K::kTrunc:
        words >> op.dev >> op.ino >> op.offset;
        break;
      case K::kRename:
      case K::kLink:
        words >> a >> b;
        op.path = relative(a);
        op.to = relative(b);
        break;
      case K::kUnlink:
      case K::kRmdir:
        words >> a;
        op.path = relative(a);
        break;
      case K::kFsync:
      case K::kRange:
        words >> op.dev >> op.ino;
        break;
      case K::kSync:
        break;
      case K::kMode:
        words >> op.dev >> op.ino >> op.number;
        break;
      case K::kMtime:
        words >> op.dev >> op.ino >> op.offset >> op.number;
        break;
    }
    std::string label = word + " ";
    if (op.kind == K::kExec) {
      std::string args = op.data;
      // The exec arguments are logged separated by NUL bytes; they are shown separated by spaces.
      std::replace(args.begin(), args.end(), '\0', ' ');
      label += args;
    } else if (!op.path.empty()) {
      label += op.path + (op.to.empty() ? "" : " -> " + op.to);
    } else if (op.kind != K::kSync) {
      op.path = replay.NameOf(op.dev, op.ino);
      label += op.path;
    }
    if (op.kind == K::kWrite) {
      label += ", " + std::to_string(op.data.size()) + " bytes at " + std::to_string(op.offset);
    } else if (op.kind == K::kTrunc) {
      label += " to " + std::to_string(op.offset);
    }
    if (!replay.Apply(op)) problems += "cannot place: " + label + "\n";
    ops_.push_back(op);
    labels_.push_back(label);
  }
  return problems;
}

// This counts exec changes, skipping one that directly follows an exec with the same process id.
// Example: exec 100, exec 100, write, exec 200 gives n=0 → 0 and n=1 → 3.
size_t PowerCutRecording::ProcessStart(int n) const {
  int seen = 0;
  for (size_t k = 0; k < ops_.size(); ++k) {
    // A process that replaces itself (a shell's exec) logs its start again under the same id.
    if (ops_[k].kind != FsOp::Kind::kExec) continue;
    if (k > 0 && ops_[k - 1].kind == FsOp::Kind::kExec && ops_[k - 1].number == ops_[k].number) {
      continue;
    }
    if (seen++ == n) return k;
  }
  return ops_.size();
}

size_t PowerCutRecording::Find(FsOp::Kind kind, const std::string& path, size_t from) const {
  for (size_t k = from; k < ops_.size(); ++k) {
    if (ops_[k].kind == kind && ops_[k].path == path) return k;
  }
  return ops_.size();
}

// The replay runs on a copy, so start_ is left unchanged.
FsTree PowerCutRecording::Final() const {
  FsModel model = start_;
  for (const FsOp& op : ops_) model.Apply(op);
  return model.Current();
}

// A point k means k changes are applied before the cut. Exec and range changes never add a point,
// and the set sorts and removes duplicates.
std::vector<size_t> PowerCutRecording::CutPoints(
    size_t from, size_t to, size_t writes, const std::vector<std::string>& every_write_to) const {
  std::set<size_t> points{from};
  std::vector<size_t> write_points;
  for (size_t k = from; k < to; ++k) {
    const FsOp::Kind kind = ops_[k].kind;
    const auto& always = every_write_to;
    if (kind == FsOp::Kind::kWrite &&
        std::find(always.begin(), always.end(), ops_[k].path) != always.end()) {
      points.insert(k + 1);
    } else if (kind == FsOp::Kind::kWrite) {
      write_points.push_back(k + 1);
    } else if (kind != FsOp::Kind::kExec && kind != FsOp::Kind::kRange) {
      points.insert(k + 1);
    }
  }
  // Example: with n=5 candidate writes and writes=3, the indices are i*4/2, that is 0, 2 and 4.
  // With writes=1, only the first is taken.
  const size_t n = write_points.size();
  for (size_t i = 0; i < std::min(writes, n); ++i) {
    // Evenly spread, the first and the last included.
    points.insert(write_points[writes <= 1 ? 0 : i * (n - 1) / (writes - 1)]);
  }
  return {points.begin(), points.end()};
}

// Points must be ascending, because the model only moves forward. At each point, states are added
// in this order: torn, killed, power cut, journal at last flush, journal at cut, then one per
// lagging directory.
std::vector<CutState> PowerCutRecording::States(const std::vector<size_t>& points, bool all) const {
  std::vector<CutState> states;
  std::unordered_set<size_t> seen;
  auto add = [&](size_t point, CutPolicy policy, FsTree tree) {
    const std::string print = Fingerprint(tree);
    // `seen` holds the fingerprint's hash combined with its length, so only that value decides
    // whether a state counts as seen before.
    if (!seen.insert(std::hash<std::string>{}(print) ^ print.size()).second && !all) return;
    states.push_back({point, policy, std::move(tree)});
  };
  FsModel model = start_;
  size_t applied = 0;
  for (size_t point : points) {
    while (applied + 1 < point) model.Apply(ops_[applied++]);
    // A point of 0, or a repeated point, has no change left to apply here.
    if (point > applied) {
      const FsOp& last = ops_[applied];
      // The torn copy applies the first half of the bytes, rounded down; a one-byte write cannot
      // tear.
      if (last.kind == FsOp::Kind::kWrite && last.data.size() > 1) {
        FsModel torn = model;
        FsOp half = last;
        half.data.resize(last.data.size() / 2);
        torn.Apply(half);
        add(point, CutPolicy::kTornWrite, torn.Current());
      }
      model.Apply(ops_[applied++]);
    }
    add(point, CutPolicy::kKill, model.Current());
    add(point, CutPolicy::kPowerCut, model.Durable());
    add(point, CutPolicy::kJournalAtLastFlush, model.JournalAtLastFlush());
    add(point, CutPolicy::kJournalAtCut, model.JournalAtCut());
    for (FsTree& tree : model.Lagging()) add(point, CutPolicy::kLaggingDirectory, std::move(tree));
  }
  return states;
}

// Only the root's contents are removed, so the root directory itself keeps its inode. Name order
// guarantees directories are made before their contents.
void PowerCutRecording::Materialize(const FsTree& tree) const {
  for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
  std::map<int, std::string> placed;
  for (const auto& [name, entry] : tree) {
    const std::string path = root_ + "/" + name;
    if (entry.dir) {
      ::mkdir(path.c_str(), entry.mode);
      ::chmod(path.c_str(), entry.mode);
      continue;
    }
    // A later name of the same node becomes a hard link to the first path placed.
    auto twin = placed.find(entry.node);
    if (twin != placed.end()) {
      ::link(twin->second.c_str(), path.c_str());
      continue;
    }
    placed[entry.node] = path;
    // Linking the anchor restores the recorded inode. Owner write is added until the bytes are
    // written, and then the recorded mode is set.
    if (!entry.anchor.empty() && ::link(entry.anchor.c_str(), path.c_str()) == 0) {
      ::chmod(path.c_str(), entry.mode | S_IWUSR);
    }
    WriteFileBytes(path, entry.data);
    ::chmod(path.c_str(), entry.mode);
    // The stamp is set last, after writing; UTIME_OMIT leaves the access time as it is.
    if (entry.mtime) {
      struct timespec times[2] = {
          {0, UTIME_OMIT},
          {static_cast<time_t>(entry.mtime->first), static_cast<long>(entry.mtime->second)}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
}

// Directories are keyed with a trailing slash and no bytes, so a missing directory differs from a
// missing file. A skipped directory's contents are still listed.
std::map<std::string, std::string> TreeFiles(const std::string& root,
                                             const std::vector<std::string>& skip) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    files[e.is_directory() ? name + "/" : name] =
        e.is_directory() ? std::string() : ReadFileBytes(e.path().string());
  }
  return files;
}

// Modes, stamps and hard links are not compared, only names and bytes.
std::map<std::string, std::string> TreeFiles(const FsTree& tree) {
  std::map<std::string, std::string> files;
  for (const auto& [name, entry] : tree) files[entry.dir ? name + "/" : name] = entry.data;
  return files;
}

// All missing names come first, then all extra ones; among differing files, only the first in name
// order is described.
std::string FirstDifference(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want) {
  std::string out;
  for (const auto& [name, bytes] : want) {
    if (!got.count(name)) out += "missing " + name + "; ";
  }
  for (const auto& [name, bytes] : got) {
    if (!want.count(name))
      out += "extra " + name + " (" + std::to_string(bytes.size()) + " bytes); ";
  }
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end() || it->second == bytes) continue;
    const std::string& g = it->second;
    size_t at = 0;
    while (at < g.size() && at < bytes.size() && g[at] == bytes[at]) ++at;
    // This shows up to 16 bytes on each side as hex, with the byte at `at` in brackets. A string
    // that ends at `at` shows no brackets.
    auto around = [at](const std::string& s) {
      std::string text;
      const size_t from = at < 16 ? 0 : at - 16;
      for (size_t i = from; i < std::min(s.size(), at + 16); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(s[i]));
        text += (i == at ? "[" : "") + std::string(hex) + (i == at ? "]" : "") + " ";
      }
      return text;
    };
    out += name + " differs at byte " + std::to_string(at) + " (" + std::to_string(g.size()) +
           " bytes, want " + std::to_string(bytes.size()) + "): got " + around(g) + "want " +
           around(bytes);
    break;
  }
  return out;
}

}  // namespace brax::test
