/*
 * Runs requests from the DOS side one at a time, with a single poll loop in Run. The loop waits on
 * an inotify descriptor watching every exchange directory and on a signalfd that carries the stop
 * signals and SIGCHLD. A request's .REQ file is renamed to .RUN to claim it, then parsed and
 * mapped to a host directory. It is then either forked at once into a child with its own process
 * group, held in `running_`, or appended to `queue_`. Every 500 ms the loop rewrites the status of
 * each held request, kills a run its DOS side stopped reading once another waits, and removes the
 * leftover files of requests ended 60 s ago.
 */
#include "platform/bridge_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/bridge_exchange.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/host.h"

namespace brax {

namespace {

using Clock = std::chrono::steady_clock;

// Each beat increments the heartbeat in the status of every held request, so a held request's
// status file changes at least this often.
constexpr auto kHeartbeatInterval = std::chrono::milliseconds(500);
// A request older than this when first seen was given up by its DOS side.
constexpr auto kStaleRequest = std::chrono::seconds(10);
// How long the files of an ended request wait for its DOS side to remove them.
constexpr auto kEndedKept = std::chrono::seconds(60);
// A run whose DOS side has not read its status for this long is given up when another waits.
constexpr auto kAbandoned = std::chrono::seconds(20);
// Reason given to requests cut off by StopAll and to .RUN files that a killed service left behind.
constexpr char kStoppedReason[] = "the braxmoor service was stopped";

// A request the service holds: queued or running.
struct HeldRequest {
  // Index into both `dirs_` and `watches_`.
  size_t dir = 0;
  std::string id;
  BridgeRequest request;
  std::string host_dir;  // where the run starts
  BridgeStatus status;
  // Also the id of the run's process group, so `kill(-pid, ...)` reaches every process the run
  // started.
  pid_t pid = 0;
  // Set by Cancel or DropAbandonedRun. Reap then removes all the request's files without writing a
  // final status.
  bool cancelled = false;
  Clock::time_point last_look;  // when its DOS side last read its status
};

// A request whose final status is written; ExpireEnded removes its remaining files once `at` is
// `kEndedKept` old.
struct EndedRequest {
  size_t dir = 0;
  std::string id;
  Clock::time_point at;
};

class BridgeService {
 public:
  // `runner_` is a reference, so the caller's runner must outlive Run.
  BridgeService(const std::vector<std::string>& dirs, const BridgeRunner& runner)
      : dirs_(dirs), runner_(runner) {}
  ~BridgeService();

  int Run();

 private:
  bool Open();
  void ScanDirectory(size_t dir);
  void HandleEvents();
  void HandleName(size_t dir, const std::string& name);
  void TakeRequest(size_t dir, const std::string& id);
  // The host directory a request runs in; empty with the reason when there is none.
  std::string MapDirectory(const BridgeRequest& request, std::string* reason) const;
  void Refuse(size_t dir, const std::string& id, const std::string& reason);
  void Cancel(size_t dir, const std::string& id);
  void Launch(HeldRequest request);
  void StartNext();
  void Reap(bool wait);
  void Heartbeat();
  void DropAbandonedRun();
  // Ends a request whose last status is written: removes the files `exts`, keeps the rest for
  // its DOS side to remove (ExpireEnded takes them later) and says `said`.
  void End(size_t dir, const std::string& id, std::initializer_list<const char*> exts,
           const std::string& said);
  void ForgetEnded(size_t dir, const std::string& id);
  void ExpireEnded();
  void CutOff(HeldRequest& request, const std::string& reason);
  void StopAll();
  bool WriteStatus(HeldRequest& request);
  void WriteStatus(size_t dir, const std::string& id, BridgeState state, uint8_t exit_code,
                   const std::string& reason);
  void RemoveFiles(size_t dir, const std::string& id, std::initializer_list<const char*> exts);
  std::string PathOf(size_t dir, const std::string& id, const char* ext) const;
  void Say(size_t dir, const std::string& id, const std::string& text) const;

  // Open strips trailing slashes from each entry; a request's `dir` is an index into this vector.
  std::vector<std::string> dirs_;
  const BridgeRunner& runner_;
  int inotify_fd_ = -1;
  int signal_fd_ = -1;
  // Same order as `dirs_`; HandleEvents turns a descriptor back into a directory index by its
  // position here.
  std::vector<int> watches_;  // watch descriptor of each directory
  sigset_t blocked_;
  // The mask before Open blocked the signals; the child restores it.
  sigset_t old_mask_;
  // At most one run at a time; empty while nothing runs.
  std::optional<HeldRequest> running_;
  // Started first in, first out by StartNext.
  std::deque<HeldRequest> queue_;
  std::vector<EndedRequest> ended_;
  // Set only by StopAll, so Reap reports a run killed then as stopped rather than as dying on a
  // signal.
  bool stopping_ = false;  // a run killed now was killed by the service's own stop
};

BridgeService::~BridgeService() {
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

std::string BridgeService::PathOf(size_t dir, const std::string& id, const char* ext) const {
  return dirs_[dir] + "/" + BridgeFileName(id, ext);
}

void BridgeService::Say(size_t dir, const std::string& id, const std::string& text) const {
  std::fprintf(stderr, "braxmoor --bridge: %s in %s: %s\n", ("BX" + id).c_str(), dirs_[dir].c_str(),
               text.c_str());
}

void BridgeService::RemoveFiles(size_t dir, const std::string& id,
                                std::initializer_list<const char*> exts) {
  // Failures are ignored, so naming a file that is already gone is harmless.
  for (const char* ext : exts) ::unlink(PathOf(dir, id, ext).c_str());
}

// For requests the service does not hold (refused, or left over). Their heartbeat stays 0 and the
// result of the write is ignored.
void BridgeService::WriteStatus(size_t dir, const std::string& id, BridgeState state,
                                uint8_t exit_code, const std::string& reason) {
  BridgeStatus status;
  status.state = state;
  status.exit_code = exit_code;
  status.reason = reason;
  ReplaceBridgeFile(dirs_[dir], id, kBridgeStatus, kBridgeStatusNext, EncodeBridgeStatus(status));
}

bool BridgeService::WriteStatus(HeldRequest& request) {
  // Incremented before encoding, so a held request's first status has heartbeat 1. The uint16_t
  // wraps from 65535 to 0.
  ++request.status.heartbeat;
  return ReplaceBridgeFile(dirs_[request.dir], request.id, kBridgeStatus, kBridgeStatusNext,
                           EncodeBridgeStatus(request.status));
}

bool BridgeService::Open() {
  // Signals arrive as readable data beside the directory events; the child unblocks them.
  sigemptyset(&blocked_);
  // SIGCHLD is included so that a child's exit also wakes the poll in Run.
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&blocked_, signal);
  sigprocmask(SIG_BLOCK, &blocked_, &old_mask_);
  signal_fd_ = signalfd(-1, &blocked_, SFD_NONBLOCK | SFD_CLOEXEC);
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (signal_fd_ < 0 || inotify_fd_ < 0) {
    std::fprintf(stderr, "braxmoor --bridge: cannot watch for requests: %s\n",
                 std::strerror(errno));
    return false;
  }
  for (std::string& dir : dirs_) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // IN_CLOSE_WRITE and IN_MOVED_TO report finished files, including a .NEW renamed to .REQ.
    // IN_OPEN reports the DOS side reading its status.
    int watch = inotify_add_watch(inotify_fd_, dir.c_str(),
                                  IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_OPEN | IN_ONLYDIR);
    if (watch < 0) {
      std::fprintf(stderr, "braxmoor --bridge: cannot watch %s: %s\n", dir.c_str(),
                   std::strerror(errno));
      // Watches added so far stay; the destructor closes the inotify descriptor, which drops them.
      return false;
    }
    watches_.push_back(watch);
  }
  return true;
}

// Used at start and after an event overflow. It handles whatever already lies in the directory, in
// sorted name order.
void BridgeService::ScanDirectory(size_t dir) {
  DIR* listing = ::opendir(dirs_[dir].c_str());
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string id;
    std::string ext;
    if (!SplitBridgeName(name, &id, &ext)) continue;
    // A .RUN file that no held request owns cannot belong to this service, because every path that
    // ends a request here removes its .RUN.
    if (ext == kBridgeClaimed && !(running_ && running_->dir == dir && running_->id == id) &&
        std::none_of(queue_.begin(), queue_.end(),
                     [&](const HeldRequest& r) { return r.dir == dir && r.id == id; })) {
      // Claimed by a service that was killed: its DOS side learns that it was cut off.
      WriteStatus(dir, id, BridgeState::kCutOff, 0, kStoppedReason);
      End(dir, id, {kBridgeClaimed, kBridgeScreen, kBridgeScreenNext, kBridgeKeys},
          "left over from an earlier service: cut off");
    } else {
      // .REQ files are taken and .CAN files cancel; any other name is ignored there.
      HandleName(dir, name);
    }
  }
}

void BridgeService::HandleEvents() {
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    // The descriptor is non-blocking, so a drained queue ends the loop with -1 (EAGAIN).
    ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Records vary in length: the fixed header plus `len` bytes of null-padded name.
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: the directories themselves say what is waiting.
        for (size_t dir = 0; dir < dirs_.size(); ++dir) ScanDirectory(dir);
        continue;
      }
      auto watch = std::find(watches_.begin(), watches_.end(), event->wd);
      // An event with no name concerns the watched directory itself.
      if (watch == watches_.end() || event->len == 0) continue;
      size_t dir = static_cast<size_t>(watch - watches_.begin());
      std::string name(event->name);
      if (event->mask & IN_OPEN) {
        // The DOS side reads the status of its run every timer tick: it is still there.
        if (running_ && running_->dir == dir &&
            name == BridgeFileName(running_->id, kBridgeStatus)) {
          running_->last_look = Clock::now();
        }
        continue;
      }
      // A request written by hand is taken once it is closed, not when it is created.
      if ((event->mask & IN_CREATE) && name.size() > 4 && name.substr(name.size() - 4) == ".REQ") {
        continue;
      }
      HandleName(dir, name);
    }
  }
}

// Only .REQ and .CAN names act. The service's own writes (.ST$ closed, then renamed onto .STA)
// fall through here without effect.
void BridgeService::HandleName(size_t dir, const std::string& name) {
  std::string id;
  std::string ext;
  if (!SplitBridgeName(name, &id, &ext)) return;
  if (ext == kBridgeRequest) {
    TakeRequest(dir, id);
  } else if (ext == kBridgeCancel) {
    Cancel(dir, id);
  }
}

// Fails first when the request's drive has no mapping, naming the variable to set. It then fails
// when the mapped directory is missing.
std::string BridgeService::MapDirectory(const BridgeRequest& request, std::string* reason) const {
  const std::string drive(1, request.drive);
  if (std::string unmapped = UnmappedDriveVariable(request.directory); !unmapped.empty()) {
    *reason = "drive " + drive + ": has no mapping: set " + unmapped + " for the braxmoor service";
    return std::string();
  }
  if (!DirectoryExists(request.directory)) {
    *reason = "directory " + request.directory + " does not exist on drive " + drive +
              ": (BRAXMOOR_DRIVE_" + drive + ")";
    return std::string();
  }
  return AbsoluteHostPath(request.directory);
}

// The files left out of `exts` stay for the DOS side to read. The record pushed here lets
// ExpireEnded delete them later.
void BridgeService::End(size_t dir, const std::string& id, std::initializer_list<const char*> exts,
                        const std::string& said) {
  RemoveFiles(dir, id, exts);
  ended_.push_back({dir, id, Clock::now()});
  Say(dir, id, said);
}

// A new request with this id would otherwise lose its files to ExpireEnded when the old record
// expires.
void BridgeService::ForgetEnded(size_t dir, const std::string& id) {
  std::erase_if(ended_, [&](const EndedRequest& e) { return e.dir == dir && e.id == id; });
}

void BridgeService::TakeRequest(size_t dir, const std::string& id) {
  const std::string path = PathOf(dir, id, kBridgeRequest);
  struct stat st;
  // No file: an earlier event already claimed it, or its DOS side removed it.
  if (::stat(path.c_str(), &st) != 0) return;
  // The same id again: the files of the earlier request are not this one's to remove.
  ForgetEnded(dir, id);
  // The modification time is cut to whole seconds, which adds under one second to `age`. The extra
  // second below covers that: a real age under 10 s gives a computed age under 11 s, so such a
  // request is never deleted as stale.
  auto age = std::chrono::system_clock::now() -
             std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  if (age > kStaleRequest + std::chrono::seconds(1)) {
    ::unlink(path.c_str());
    Say(dir, id,
        "deleted unrun: written " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(age).count()) +
            " s before the service saw it, so its DOS side has given up");
    return;
  }
  // A .CAN file already there means the request is dropped before it is claimed, without any
  // status file.
  if (::access(PathOf(dir, id, kBridgeCancel).c_str(), F_OK) == 0) {
    RemoveFiles(dir, id, {kBridgeRequest, kBridgeCancel, kBridgeKeys});
    Say(dir, id, "withdrawn by its DOS side");
    return;
  }
  // Claiming is one rename: when it fails, the DOS side took the request back first.
  if (std::rename(path.c_str(), PathOf(dir, id, kBridgeClaimed).c_str()) != 0) return;
  // One byte past the limit is enough to tell a request that is too large.
  std::string bytes;
  ReadWholeFile(PathOf(dir, id, kBridgeClaimed), &bytes, kBridgeRequestLimit + 1);
  HeldRequest held;
  held.dir = dir;
  held.id = id;
  std::string reason;
  // Refuse writes a kRefused status carrying `reason` and removes the .RUN and .KEY files.
  if (!ParseBridgeRequest(bytes, &held.request, &reason)) return Refuse(dir, id, reason);
  held.host_dir = MapDirectory(held.request, &reason);
  if (held.host_dir.empty()) return Refuse(dir, id, reason);
  // The queued request gets a status at once, with heartbeat 1, so its DOS side sees it waiting.
  if (running_) {
    held.status.state = BridgeState::kQueued;
    WriteStatus(held);
    Say(dir, id, "queued behind BX" + running_->id);
    queue_.push_back(std::move(held));
    return;
  }
  Launch(std::move(held));
}

// The status keeps heartbeat 0, since the request was never held.
void BridgeService::Refuse(size_t dir, const std::string& id, const std::string& reason) {
  WriteStatus(dir, id, BridgeState::kRefused, 0, reason);
  End(dir, id, {kBridgeClaimed, kBridgeKeys}, "refused: " + reason);
}

void BridgeService::Cancel(size_t dir, const std::string& id) {
  auto same = [&](const HeldRequest& r) { return r.dir == dir && r.id == id; };
  // The kill is sent only once. Reap removes the files when the child is collected, because the
  // run may still be writing them until then.
  if (running_ && same(*running_)) {
    if (!running_->cancelled) {
      running_->cancelled = true;
      ::kill(-running_->pid, SIGKILL);
      Say(dir, id, "given up by its DOS side: run killed");
    }
    return;
  }
  auto queued = std::find_if(queue_.begin(), queue_.end(), same);
  if (queued != queue_.end()) {
    queue_.erase(queued);
    Say(dir, id, "given up by its DOS side: dropped from the queue");
  }
  // Reached for queued requests and for ones not held at all, such as an ended request whose DOS
  // side cancels. All their files go now.
  ForgetEnded(dir, id);
  RemoveFiles(dir, id,
              {kBridgeRequest, kBridgeClaimed, kBridgeStatus, kBridgeScreen, kBridgeScreenNext,
               kBridgeKeys, kBridgeCancel});
}

// The status is written as kRunning before the fork, so the DOS side never sees a running request
// without a status.
void BridgeService::Launch(HeldRequest request) {
  request.status.state = BridgeState::kRunning;
  WriteStatus(request);
  ::unlink(PathOf(request.dir, request.id, kBridgeScreen).c_str());
  Say(request.dir, request.id,
      "started in " + request.request.directory + ": braxmoor " + request.request.tail);
  // Output still buffered would otherwise be written by both the parent and the child.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The run: a process group of its own, so a kill takes its archivers with it, and no
    // terminal input.
    ::setpgid(0, 0);
    ::close(inotify_fd_);
    ::close(signal_fd_);
    // With the parent's mask back, SIGTERM and the other signals act normally in the child.
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    // When open returned 0, because stdin was closed, the descriptor is now stdin and must stay
    // open.
    if (null_fd > STDIN_FILENO) ::close(null_fd);
    // A failed chdir gives exit code 1.
    int code = 1;
    if (::chdir(request.host_dir.c_str()) == 0) {
      // The runner starts in the request's host directory.
      code = runner_({dirs_[request.dir], request.id, request.request.tail});
    } else {
      std::fprintf(stderr, "braxmoor: cannot change to %s: %s\n", request.host_dir.c_str(),
                   std::strerror(errno));
    }
    std::fflush(nullptr);
    ::_exit(code & 0xFF);
  }
  // On a failed fork `running_` stays empty, so StartNext goes on to the next queued request.
  if (pid < 0) {
    return CutOff(request, std::string("the braxmoor service could not start a run: ") +
                               std::strerror(errno));
  }
  ::setpgid(pid, pid);
  request.pid = pid;
  request.last_look = Clock::now();
  running_ = std::move(request);
}

void BridgeService::StartNext() {
  // A loop because Launch can fail at the fork and leave `running_` empty.
  while (!running_ && !queue_.empty()) {
    HeldRequest next = std::move(queue_.front());
    queue_.pop_front();
    Launch(std::move(next));
  }
}

// With `wait` set it blocks until the run ends; Run calls it without blocking on every wake,
// whether or not SIGCHLD arrived.
void BridgeService::Reap(bool wait) {
  if (!running_) return;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(running_->pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  // A return of 0 means the child is still running; an error leaves everything as it was.
  if (done != running_->pid) return;
  HeldRequest request = std::move(*running_);
  running_.reset();
  // Whatever the run left in its process group goes with it.
  ::kill(-request.pid, SIGKILL);
  // A cancelled run gets no final status: every file goes, .CAN included.
  if (request.cancelled) {
    RemoveFiles(request.dir, request.id,
                {kBridgeClaimed, kBridgeStatus, kBridgeScreen, kBridgeScreenNext, kBridgeKeys,
                 kBridgeCancel});
    return;
  }
  // A run that exited keeps its .STA and .SCR for its DOS side; ExpireEnded removes them later.
  if (WIFEXITED(status)) {
    request.status.state = BridgeState::kEnded;
    request.status.exit_code = static_cast<uint8_t>(WEXITSTATUS(status));
    WriteStatus(request);
    End(request.dir, request.id, {kBridgeClaimed, kBridgeKeys, kBridgeCancel},
        "ended with exit code " + std::to_string(WEXITSTATUS(status)));
    return;
  }
  // Without WUNTRACED, a child that did not exit was ended by a signal.
  const int signal = WTERMSIG(status);
  CutOff(request, stopping_ ? std::string(kStoppedReason)
                            : "braxmoor ended on signal " + std::to_string(signal) + " (" +
                                  strsignal(signal) + ")");
}

// Unlike a normal end, the screen files are removed as well, so only the status remains for the
// DOS side.
void BridgeService::CutOff(HeldRequest& request, const std::string& reason) {
  request.status.state = BridgeState::kCutOff;
  request.status.reason = reason;
  WriteStatus(request);
  End(request.dir, request.id,
      {kBridgeClaimed, kBridgeScreen, kBridgeScreenNext, kBridgeKeys, kBridgeCancel},
      "cut off: " + reason);
}

// Kills only when the run is not already cancelled, another request is queued, and the status file
// was last opened at least 20 s ago. For example, with the last read at t=0 and a request queued
// at t=5, the run is killed at the first beat after t=20.
void BridgeService::DropAbandonedRun() {
  if (!running_ || running_->cancelled || queue_.empty()) return;
  if (Clock::now() - running_->last_look < kAbandoned) return;
  // A DOS side that went away without a word (DOSBox closed) would hold the queue for ever.
  running_->cancelled = true;
  ::kill(-running_->pid, SIGKILL);
  Say(running_->dir, running_->id,
      "its DOS side has not looked at the run for " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kAbandoned).count()) +
          " s and another request waits: run killed");
}

void BridgeService::Heartbeat() {
  // Queued requests are rewritten as well, so their heartbeat moves while they wait.
  if (running_) WriteStatus(*running_);
  for (HeldRequest& request : queue_) WriteStatus(request);
}

void BridgeService::ExpireEnded() {
  const auto now = Clock::now();
  std::erase_if(ended_, [&](const EndedRequest& e) {
    // .RUN and .REQ are not listed: every path to End has already removed them.
    if (now - e.at < kEndedKept) return false;
    RemoveFiles(e.dir, e.id,
                {kBridgeStatus, kBridgeStatusNext, kBridgeScreen, kBridgeScreenNext, kBridgeKeys,
                 kBridgeCancel});
    return true;
  });
}

void BridgeService::StopAll() {
  // Set before the kill, so Reap gives the run kStoppedReason. A run already cancelled has its
  // files removed instead.
  stopping_ = true;
  if (running_) {
    ::kill(-running_->pid, SIGKILL);
    Reap(true);
  }
  // Records in `ended_` are not processed here, so their files stay in place when the service
  // stops.
  for (HeldRequest& request : queue_) CutOff(request, kStoppedReason);
  queue_.clear();
}

int BridgeService::Run() {
  // Open failures print their reason and give exit code 1.
  if (!Open()) return 1;
  for (const std::string& dir : dirs_) {
    std::fprintf(stderr, "braxmoor --bridge: waiting for requests of BRAXMOOR.EXE in %s\n",
                 dir.c_str());
    // The DOS program finds the service in its own directory: without it there, none comes.
    if (!FileExists(dir + "/BRAXMOOR.EXE")) {
      std::fprintf(stderr,
                   "braxmoor --bridge: there is no BRAXMOOR.EXE in %s: requests come only from "
                   "the BRAXMOOR.EXE that lies in the directory served\n",
                   dir.c_str());
    }
  }
  // The drives a request's directory can be on, so a user sees at once what is missing.
  bool any_drive = false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("BRAXMOOR_DRIVE_") + letter;
    std::string host = GetEnvironment(variable.c_str()).value_or("");
    if (host.empty()) continue;
    std::fprintf(stderr, "braxmoor --bridge: drive %c: is %s\n", letter, host.c_str());
    any_drive = true;
  }
  if (!any_drive) {
    std::fprintf(stderr,
                 "braxmoor --bridge: no drive has a mapping (BRAXMOOR_DRIVE_C, ...): every "
                 "request will be refused\n");
  }
  // Picks up requests written while no service ran, and .RUN files left by a service that was
  // killed.
  for (size_t dir = 0; dir < dirs_.size(); ++dir) ScanDirectory(dir);
  auto next_beat = Clock::now() + kHeartbeatInterval;
  for (bool stop = false; !stop;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_beat - Clock::now());
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(std::max<int64_t>(0, left.count())));
    signalfd_siginfo info;
    while (::read(signal_fd_, &info, sizeof info) == sizeof info) {
      // Every pending signal is read. Any signal other than SIGCHLD stops the loop; SIGCHLD only
      // wakes it for Reap.
      if (info.ssi_signo != SIGCHLD) stop = true;
    }
    if (stop) break;
    // Reaping first frees the run slot, so a request arriving in this same wake is launched at
    // once rather than queued.
    Reap(false);
    HandleEvents();
    StartNext();
    if (Clock::now() >= next_beat) {
      Heartbeat();
      DropAbandonedRun();
      ExpireEnded();
      next_beat += kHeartbeatInterval;
      // After a stall, the next beat is scheduled from now rather than fired repeatedly to catch
      // up. For example, with `next_beat` at 1000 ms and now at 2600 ms, 1500 is still past, so
      // the next beat becomes 3100.
      if (next_beat < Clock::now()) next_beat = Clock::now() + kHeartbeatInterval;
    }
  }
  StopAll();
  std::fprintf(stderr, "braxmoor --bridge: stopped\n");
  return 0;
}

}  // namespace

int RunBridgeService(const std::vector<std::string>& exchange_dirs, const BridgeRunner& runner) {
  // The temporary service is destroyed after Run, which closes its descriptors.
  return BridgeService(exchange_dirs, runner).Run();
}

}  // namespace brax
