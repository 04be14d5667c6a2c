// Preloaded into a program under test: logs every change it makes to files below POWER_CUT_ROOT
// (data with offsets, truncations, creations, renames, removals, directories, modes, stamps and
// flushes) to POWER_CUT_LOG, one line an operation, in the order they took effect. The test
// support replays the log to build the states a stop or a power cut can leave. With
// POWER_CUT_NO_FLUSH set, flushes return at once without reaching the disk (the tests build the
// states a power cut leaves themselves, and a shared disk makes real flushes slow).
//
// Line forms (paths and data in hex, numbers in decimal):
//   exec PID CMDLINE              a process started (its argument words joined by NULs)
//   create PATH DEV INO MODE LINK a new regular file, and a hard link of it made in
//                                 POWER_CUT_ANCHORS (or "-"), which keeps its inode for the tests
//   mkdir PATH DEV INO MODE
//   write DEV INO OFFSET DATA
//   trunc DEV INO LENGTH
//   rename FROM TO / link FROM TO / unlink PATH / rmdir PATH
//   fsync DEV INO                 a file or a directory flushed (fsync, fdatasync)
//   range DEV INO                 sync_file_range: starts writeback, makes nothing durable
//   sync                          sync or syncfs
//   mode DEV INO MODE / mtime DEV INO SEC NSEC
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>

namespace {

// The next definition of each wrapped call, looked up by Init. The wrappers and helpers call
// through these so they never re-enter a wrapper here.
struct Real {
  int (*open)(const char*, int, ...);
  int (*openat)(int, const char*, int, ...);
  ssize_t (*write)(int, const void*, size_t);
  ssize_t (*pwrite)(int, const void*, size_t, off_t);
  ssize_t (*writev)(int, const struct iovec*, int);
  int (*ftruncate)(int, off_t);
  int (*truncate)(const char*, off_t);
  int (*renameat2)(int, const char*, int, const char*, unsigned);
  int (*unlinkat)(int, const char*, int);
  int (*mkdirat)(int, const char*, mode_t);
  int (*linkat)(int, const char*, int, const char*, int);
  int (*fsync)(int);
  int (*fdatasync)(int);
  int (*sync_file_range)(int, off_t, off_t, unsigned);
  void (*sync)();
  int (*syncfs)(int);
  int (*fchmodat)(int, const char*, mode_t, int);
  int (*fchmod)(int, mode_t);
  int (*utimensat)(int, const char*, const struct timespec*, int);
  int (*futimens)(int, const struct timespec*);
};

// Filled only by Init, so every path reaches pthread_once (directly or through Active) before
// using a slot.
Real real;
pthread_once_t once = PTHREAD_ONCE_INIT;
// Held across each logged operation, so the log's order is the order the changes took effect.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// Stays -1 unless POWER_CUT_LOG and POWER_CUT_ROOT are both set and the log opens. In that case
// Active returns false and every wrapper passes straight through.
int log_fd = -1;
// Set before Init looks at the log variables, so flushes are skipped even in a process that logs
// nothing.
bool no_flush = false;
// Set only in an active process, and Below reads it, so Below is called only after Active has
// returned true.
std::string* root;
// Null when POWER_CUT_ANCHORS is unset; create lines then carry "-" as their link.
std::string* anchors;
// Bumped under the lock; together with the inode number and pid it keeps one process's anchor
// names apart.
int anchor_count = 0;

template <typename F>
void Bind(F& slot, const char* name) {
  // RTLD_NEXT finds the definition in the objects loaded after this one, not the wrapper of the
  // same name here.
  slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Each byte becomes two lowercase hex digits after one space, so bytes 0x1f 0xa0 give " 1fa0". An
// empty buffer gives " -", so a line keeps its field count.
void Hex(std::string& out, const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  out += ' ';
  if (size == 0) out += '-';
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
}
void Hex(std::string& out, const std::string& s) { Hex(out, s.data(), s.size()); }
void Num(std::string& out, long long n) { out += ' ' + std::to_string(n); }

// Writes through real.write so the log's own writes are never traced. A partial write is
// continued, but an error or a zero return drops the rest of the line.
void Emit(std::string& line) {
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = real.write(log_fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Runs once per process through pthread_once. It binds every slot first, since the wrappers call
// them even when logging is off.
void Init() {
  Bind(real.open, "open");
  Bind(real.openat, "openat");
  Bind(real.write, "write");
  Bind(real.pwrite, "pwrite");
  Bind(real.writev, "writev");
  Bind(real.ftruncate, "ftruncate");
  Bind(real.truncate, "truncate");
  Bind(real.renameat2, "renameat2");
  Bind(real.unlinkat, "unlinkat");
  Bind(real.mkdirat, "mkdirat");
  Bind(real.linkat, "linkat");
  Bind(real.fsync, "fsync");
  Bind(real.fdatasync, "fdatasync");
  Bind(real.sync_file_range, "sync_file_range");
  Bind(real.sync, "sync");
  Bind(real.syncfs, "syncfs");
  Bind(real.fchmodat, "fchmodat");
  Bind(real.fchmod, "fchmod");
  Bind(real.utimensat, "utimensat");
  Bind(real.futimens, "futimens");
  no_flush = getenv("POWER_CUT_NO_FLUSH") != nullptr;
  const char* log = getenv("POWER_CUT_LOG");
  const char* top = getenv("POWER_CUT_ROOT");
  if (log == nullptr || top == nullptr) return;
  root = new std::string(top);
  const char* keep = getenv("POWER_CUT_ANCHORS");
  if (keep != nullptr) anchors = new std::string(keep);
  while (root->size() > 1 && root->back() == '/') root->pop_back();
  // Uses real.open because the open wrapper calls pthread_once on the same control and must not
  // run inside Init. O_APPEND lets several processes add lines to one log, and O_CLOEXEC stops the
  // descriptor passing into programs a process execs, which open their own.
  log_fd = real.open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Every wrapper checks this first; it is where the lazy setup happens.
bool Active() {
  pthread_once(&once, Init);
  return log_fd >= 0;
}

// `path` with ".", ".." and repeated slashes taken out (it must be absolute).
std::string Normal(const std::string& path) {
  std::string out;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    out += '/' + part;
  }
  return out.empty() ? "/" : out;
}

// Returns the path the kernel keeps for the descriptor, or an empty string when the link cannot be
// read. Pipes and sockets give names without a leading slash, so Below rejects them for an
// absolute root.
std::string FdPath(int fd) {
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Joins a relative path to the working directory (AT_FDCWD) or to the directory descriptor's /proc
// path, then normalizes it so it can be compared against the root.
std::string Absolute(int dirfd, const char* path) {
  if (path[0] == '/') return Normal(path);
  std::string base;
  if (dirfd == AT_FDCWD) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) base = cwd;
  } else {
    base = FdPath(dirfd);
  }
  return Normal(base + "/" + path);
}

// A prefix test at a component boundary: with root "/t/r", both "/t/r" and "/t/r/x" are below it,
// but "/t/rx" is not.
bool Below(const std::string& path) {
  return path.compare(0, root->size(), *root) == 0 &&
         (path.size() == root->size() || path[root->size()] == '/');
}

// Fills `st` before the operation runs, so the lines that follow name the inode by the device and
// inode it had when called.
bool TracedFd(int fd, struct stat* st) {
  return Active() && Below(FdPath(fd)) && fstat(fd, st) == 0;
}

void LogInode(const char* op, const struct stat& st, std::string& line) {
  line = op;
  Num(line, static_cast<long long>(st.st_dev));
  Num(line, static_cast<long long>(st.st_ino));
}

// Picks extra fields from the op's first letters: "mode" adds the permission bits, "mtime" adds
// seconds and nanoseconds, and others (fsync, range) add none.
void LogStat(const char* op, const struct stat& st) {
  std::string line;
  LogInode(op, st, line);
  if (op[0] == 'm' && op[1] == 'o') Num(line, st.st_mode & 07777);
  if (op[0] == 'm' && op[1] == 't') {
    Num(line, st.st_mtim.tv_sec);
    Num(line, st.st_mtim.tv_nsec);
  }
  Emit(line);
}

// Held from before the real call until the line is emitted, so within one process no other
// thread's change lands between an operation and its line.
struct Guard {
  Guard() { pthread_mutex_lock(&lock); }
  ~Guard() { pthread_mutex_unlock(&lock); }
};

// Only O_CREAT or O_TRUNC opens can change a file, so others go straight through. An existing file
// opened without O_TRUNC, or a result that is not a regular file, logs nothing.
int OpenLogged(int dirfd, const char* path, int flags, mode_t mode) {
  if (!Active() || (flags & (O_CREAT | O_TRUNC)) == 0) return real.openat(dirfd, path, flags, mode);
  const std::string full = Absolute(dirfd, path);
  if (!Below(full)) return real.openat(dirfd, path, flags, mode);
  Guard guard;
  struct stat before;
  // This stat runs under the lock just before the call and decides between a create line and a
  // trunc line.
  const bool existed = stat(full.c_str(), &before) == 0;
  int fd = real.openat(dirfd, path, flags, mode);
  struct stat st;
  // A failed open, or one whose result is not a regular file, returns that result without a line.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
  std::string line;
  if (!existed) {
    line = "create";
    Hex(line, full);
    Num(line, static_cast<long long>(st.st_dev));
    Num(line, static_cast<long long>(st.st_ino));
    Num(line, st.st_mode & 07777);
    std::string anchor;
    if (anchors != nullptr) {
      // Named inode-pid-count, so inode 1234 in pid 55 at its third create gives "1234-55-3". It
      // is made with real.linkat so the anchor itself is not logged as a link, and if the link
      // fails the field falls back to "-".
      anchor = *anchors + "/" + std::to_string(st.st_ino) + "-" + std::to_string(getpid()) + "-" +
               std::to_string(++anchor_count);
      if (real.linkat(AT_FDCWD, full.c_str(), AT_FDCWD, anchor.c_str(), 0) != 0) anchor.clear();
    }
    Hex(line, anchor);
    Emit(line);
  } else if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) {
    LogInode("trunc", st, line);
    Num(line, 0);
    Emit(line);
  }
  return fd;
}

// The mode argument exists only when the flags ask for one, and it arrives as int, the promoted
// type of mode_t through "...".
mode_t ModeArg(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

void LogWrite(const struct stat& st, off_t offset, const std::string& data) {
  std::string line;
  LogInode("write", st, line);
  Num(line, offset);
  Hex(line, data);
  Emit(line);
}

// The offset a write through `fd` lands at.
off_t WriteOffset(int fd) {
  struct stat st;
  if ((fcntl(fd, F_GETFL) & O_APPEND) != 0 && fstat(fd, &st) == 0) return st.st_size;
  return lseek(fd, 0, SEEK_CUR);
}

// `to` is null for the one-path forms, unlink and rmdir.
void LogPaths(const char* op, const std::string& from, const std::string* to) {
  std::string line = op;
  Hex(line, from);
  if (to != nullptr) Hex(line, *to);
  Emit(line);
}

// Stats after the change so the line holds the resulting mode or time; if the path is gone, no
// line is written.
void LogPathStat(const char* op, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) LogStat(op, st);
}

// Shared by fsync and fdatasync, both logged as "fsync". With no_flush the flush is skipped but
// still logged as a success, so the replay sees where the program relied on durability. Untraced
// descriptors skip the flush too.
int Flush(int fd, int (*call)(int)) {
  struct stat st;
  if (!TracedFd(fd, &st)) return no_flush ? 0 : call(fd);
  Guard guard;
  int rc = no_flush ? 0 : call(fd);
  if (rc == 0) LogStat("fsync", st);
  return rc;
}

}  // namespace

extern "C" {

// Runs as the library loads, before main, so each process's lines start with its exec line. It
// reads the whole command line in 4096-byte pieces, and an unreadable one is logged as "-".
__attribute__((constructor)) static void PowerCutStart() {
  if (!Active()) return;
  int fd = real.open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  std::string words;
  char buffer[4096];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
    words.append(buffer, static_cast<size_t>(n));
  }
  if (fd >= 0) close(fd);
  Guard guard;
  std::string line = "exec";
  Num(line, getpid());
  Hex(line, words);
  Emit(line);
}

int open(const char* path, int flags, ...) {
  va_list args;
  // The variadic mode must be read here, in the function that received it, before it is handed on.
  va_start(args, flags);
  mode_t mode = ModeArg(flags, args);
  va_end(args);
  pthread_once(&once, Init);
  return OpenLogged(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArg(flags, args);
  va_end(args);
  pthread_once(&once, Init);
  return OpenLogged(AT_FDCWD, path, flags, mode);
}
// These fortified entry points take no mode argument, so 0 is passed on.
int __open_2(const char* path, int flags) {
  pthread_once(&once, Init);
  return OpenLogged(AT_FDCWD, path, flags, 0);
}
int __open64_2(const char* path, int flags) {
  pthread_once(&once, Init);
  return OpenLogged(AT_FDCWD, path, flags, 0);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArg(flags, args);
  va_end(args);
  pthread_once(&once, Init);
  return OpenLogged(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArg(flags, args);
  va_end(args);
  pthread_once(&once, Init);
  return OpenLogged(dirfd, path, flags, mode);
}
int creat(const char* path, mode_t mode) {
  pthread_once(&once, Init);
  // Uses the flags creat is defined by, so it is logged as an open that creates or truncates.
  return OpenLogged(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) { return creat(path, mode); }

ssize_t write(int fd, const void* data, size_t size) {
  struct stat st;
  if (!TracedFd(fd, &st)) return real.write(fd, data, size);
  Guard guard;
  off_t offset = WriteOffset(fd);
  ssize_t n = real.write(fd, data, size);
  // Only bytes actually written are logged: a short write logs its prefix, and an error or zero
  // logs nothing.
  if (n > 0) LogWrite(st, offset, std::string(static_cast<const char*>(data), n));
  return n;
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  struct stat st;
  if (!TracedFd(fd, &st)) return real.pwrite(fd, data, size, offset);
  Guard guard;
  // The offset is given explicitly, so no WriteOffset lookup is needed.
  ssize_t n = real.pwrite(fd, data, size, offset);
  if (n > 0) LogWrite(st, offset, std::string(static_cast<const char*>(data), n));
  return n;
}
ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  return pwrite(fd, data, size, offset);
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
  struct stat st;
  if (!TracedFd(fd, &st)) return real.writev(fd, iov, count);
  Guard guard;
  off_t offset = WriteOffset(fd);
  ssize_t n = real.writev(fd, iov, count);
  std::string data;
  // Buffers are gathered until they cover the n bytes written, then cut to n. For example, buffers
  // of 3 and 5 bytes with n = 6 gather 8 bytes and log the first 6.
  for (int i = 0; i < count && n > 0 && data.size() < static_cast<size_t>(n); ++i) {
    data.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
  }
  if (n > 0) LogWrite(st, offset, data.substr(0, static_cast<size_t>(n)));
  return n;
}

int ftruncate(int fd, off_t length) {
  struct stat st;
  if (!TracedFd(fd, &st)) return real.ftruncate(fd, length);
  Guard guard;
  int rc = real.ftruncate(fd, length);
  std::string line;
  LogInode("trunc", st, line);
  Num(line, length);
  // The line is built either way but emitted only on success.
  if (rc == 0) Emit(line);
  return rc;
}
int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }
int truncate(const char* path, off_t length) {
  if (!Active() || !Below(Absolute(AT_FDCWD, path))) return real.truncate(path, length);
  Guard guard;
  int rc = real.truncate(path, length);
  struct stat st;
  // The inode is found by a stat after the truncation, through the same path.
  if (rc == 0 && stat(path, &st) == 0) {
    std::string line;
    LogInode("trunc", st, line);
    Num(line, length);
    Emit(line);
  }
  return rc;
}
int truncate64(const char* path, off_t length) { return truncate(path, length); }

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (!Active()) return real.renameat2(from_dir, from, to_dir, to, flags);
  const std::string a = Absolute(from_dir, from);
  const std::string b = Absolute(to_dir, to);
  // Logged when either end is below the root, so moves into and out of the tree both appear; the
  // flags are not written.
  if (!Below(a) && !Below(b)) return real.renameat2(from_dir, from, to_dir, to, flags);
  Guard guard;
  int rc = real.renameat2(from_dir, from, to_dir, to, flags);
  if (rc == 0) LogPaths("rename", a, &b);
  return rc;
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat2(from_dir, from, to_dir, to, 0);
}
int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int unlinkat(int dirfd, const char* path, int flags) {
  if (!Active() || !Below(Absolute(dirfd, path))) return real.unlinkat(dirfd, path, flags);
  const std::string full = Absolute(dirfd, path);
  Guard guard;
  int rc = real.unlinkat(dirfd, path, flags);
  // AT_REMOVEDIR picks the rmdir form of the line.
  if (rc == 0) LogPaths((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", full, nullptr);
  return rc;
}
int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }
int rmdir(const char* path) { return unlinkat(AT_FDCWD, path, AT_REMOVEDIR); }

int mkdirat(int dirfd, const char* path, mode_t mode) {
  if (!Active() || !Below(Absolute(dirfd, path))) return real.mkdirat(dirfd, path, mode);
  const std::string full = Absolute(dirfd, path);
  Guard guard;
  int rc = real.mkdirat(dirfd, path, mode);
  struct stat st;
  // The mode comes from a stat after creation, so it is the mode actually applied, not the
  // argument.
  if (rc == 0 && stat(full.c_str(), &st) == 0) {
    std::string line = "mkdir";
    Hex(line, full);
    Num(line, static_cast<long long>(st.st_dev));
    Num(line, static_cast<long long>(st.st_ino));
    Num(line, st.st_mode & 07777);
    Emit(line);
  }
  return rc;
}
int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (!Active()) return real.linkat(from_dir, from, to_dir, to, flags);
  const std::string a = Absolute(from_dir, from);
  const std::string b = Absolute(to_dir, to);
  // Only the new name decides: a link made below the root to a file outside it is still logged.
  if (!Below(b)) return real.linkat(from_dir, from, to_dir, to, flags);
  Guard guard;
  int rc = real.linkat(from_dir, from, to_dir, to, flags);
  if (rc == 0) LogPaths("link", a, &b);
  return rc;
}
int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int fsync(int fd) {
  pthread_once(&once, Init);
  return Flush(fd, real.fsync);
}
int fdatasync(int fd) {
  pthread_once(&once, Init);
  return Flush(fd, real.fdatasync);
}
int sync_file_range(int fd, off_t offset, off_t length, unsigned flags) {
  struct stat st;
  if (!TracedFd(fd, &st)) return no_flush ? 0 : real.sync_file_range(fd, offset, length, flags);
  Guard guard;
  int rc = no_flush ? 0 : real.sync_file_range(fd, offset, length, flags);
  // Logged as "range": it only starts writeback, so the replay does not count it as a flush.
  if (rc == 0) LogStat("range", st);
  return rc;
}
void sync() {
  // sync returns nothing, so it is logged every time, whatever files it covered.
  if (!Active()) return no_flush ? void() : real.sync();
  Guard guard;
  if (!no_flush) real.sync();
  std::string line = "sync";
  Emit(line);
}
int syncfs(int fd) {
  // The descriptor is not checked against the root, so a syncfs on any filesystem is logged as a
  // sync.
  if (!Active()) return no_flush ? 0 : real.syncfs(fd);
  Guard guard;
  int rc = no_flush ? 0 : real.syncfs(fd);
  std::string line = "sync";
  if (rc == 0) Emit(line);
  return rc;
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
  if (!Active() || !Below(Absolute(dirfd, path))) return real.fchmodat(dirfd, path, mode, flags);
  const std::string full = Absolute(dirfd, path);
  Guard guard;
  int rc = real.fchmodat(dirfd, path, mode, flags);
  if (rc == 0) LogPathStat("mode", full);
  return rc;
}
int chmod(const char* path, mode_t mode) { return fchmodat(AT_FDCWD, path, mode, 0); }
int fchmod(int fd, mode_t mode) {
  struct stat st;
  if (!TracedFd(fd, &st)) return real.fchmod(fd, mode);
  Guard guard;
  int rc = real.fchmod(fd, mode);
  // The stat taken before the call holds the old mode, so the descriptor is stat'ed again to get
  // the new one.
  if (rc == 0 && fstat(fd, &st) == 0) LogStat("mode", st);
  return rc;
}

int utimensat(int dirfd, const char* path, const struct timespec* times, int flags) {
  if (!Active() || !Below(Absolute(dirfd, path))) {
    return real.utimensat(dirfd, path, times, flags);
  }
  const std::string full = Absolute(dirfd, path);
  Guard guard;
  int rc = real.utimensat(dirfd, path, times, flags);
  // The time is read back from the file, so special values such as UTIME_NOW come out as the time
  // actually set; access times are not logged.
  if (rc == 0) LogPathStat("mtime", full);
  return rc;
}
int futimens(int fd, const struct timespec* times) {
  struct stat st;
  if (!TracedFd(fd, &st)) return real.futimens(fd, times);
  Guard guard;
  int rc = real.futimens(fd, times);
  if (rc == 0 && fstat(fd, &st) == 0) LogStat("mtime", st);
  return rc;
}

}  // extern "C"
