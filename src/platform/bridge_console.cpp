#include "platform/bridge_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

#include "platform/bridge_exchange.h"
#include "platform/flusher.h"
#include "platform/host.h"
#include "platform/screen_log.h"

namespace brax {

namespace {

using Clock = std::chrono::steady_clock;

// Frames from Changed() go out at most this often (about 18 a second); waits always send one.
constexpr auto kFrameInterval = std::chrono::milliseconds(55);
constexpr size_t kKeySize = 2;

class BridgeConsole : public Console {
 public:
  BridgeConsole(const std::string& host_dir, const std::string& id, const std::string& log_path)
      : dir_(host_dir),
        id_(id),
        key_path_(host_dir + "/" + BridgeFileName(id, kBridgeKeys)),
        log_(log_path) {}
  ~BridgeConsole() override {
    Close();
    if (watch_fd_ >= 0) ::close(watch_fd_);
    if (key_fd_ >= 0) ::close(key_fd_);
  }

  void Changed() override;
  int WaitKey() override;
  int WaitKeyFor(uint32_t ticks) override;
  int PollKey() override;
  void Tone(int hz, int ticks) override;
  void Bell() override;
  // The screen as an external command starts is logged, as the other consoles log it.
  void SuspendForCommand() override;
  void ResumeAfterCommand() override {}
  void Close() override;

 private:
  // Sends the screen as it is now: always (`now`), or only when the last frame is old enough.
  void Show(bool now);
  void AddTone(uint16_t hz, uint16_t ticks);
  // Writes `shown_` as the next frame unless the DOS side has it already; `mutex_` held.
  void SendFrame();
  void StartFlusher();
  // Skips every key appended so far: keys typed ahead of a wait are dropped.
  void EmptyKeyboardBuffer();
  // Begins a wait: empties the keyboard buffer, counts the wait, sends the screen.
  void BeginWait(const char* reason);
  // The next key appended to the .KEY file, 0 when there is none yet.
  int TakeKey();
  // The next key within `timeout_ms` (-1: no limit); 0 when none came.
  int ReadKey(int timeout_ms);
  bool WatchKeys();

  std::string dir_;
  std::string id_;
  std::string key_path_;
  ScreenLog log_;
  int watch_fd_ = -1;
  int key_fd_ = -1;
  off_t key_offset_ = 0;
  bool closed_ = false;

  std::mutex mutex_;
  Flusher flusher_{mutex_, kFrameInterval};
  bool drawn_ = false;  // the program drew or waited: from then on the DOS side gets frames
  bool dirty_ = false;
  BridgeScreen shown_;
  std::deque<BridgeTone> tones_;
  std::string last_sent_;  // the last frame sent, with frame number 0
  uint16_t frames_sent_ = 0;
  Clock::time_point last_frame_{};
};

void BridgeConsole::SendFrame() {
  shown_.tones.assign(tones_.begin(), tones_.end());
  shown_.frame = 0;
  std::string bytes = EncodeBridgeScreen(shown_);
  dirty_ = false;
  if (bytes == last_sent_) return;
  last_sent_ = bytes;
  ++frames_sent_;
  bytes[4] = static_cast<char>(frames_sent_ & 0xFF);
  bytes[5] = static_cast<char>(frames_sent_ >> 8);
  ReplaceBridgeFile(dir_, id_, kBridgeScreen, kBridgeScreenNext, bytes);
  last_frame_ = Clock::now();
}

void BridgeConsole::Show(bool now) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.screen = screen_;
  drawn_ = true;
  dirty_ = true;
  if (now || Clock::now() - last_frame_ >= kFrameInterval) SendFrame();
}

// The flusher sends the last change of a burst that stopped short of the next frame.
void BridgeConsole::StartFlusher() {
  if (flusher_.running() || closed_) return;
  flusher_.Start([this] {
    if (dirty_ && Clock::now() - last_frame_ >= kFrameInterval) SendFrame();
  });
}

void BridgeConsole::Changed() {
  StartFlusher();
  Show(false);
}

void BridgeConsole::AddTone(uint16_t hz, uint16_t ticks) {
  StartFlusher();
  std::lock_guard<std::mutex> lock(mutex_);
  tones_.push_back({hz, ticks});
  if (tones_.size() > kBridgeToneLimit) tones_.pop_front();
  ++shown_.last_tone_serial;
  shown_.screen = screen_;
  drawn_ = true;
  dirty_ = true;
  if (Clock::now() - last_frame_ >= kFrameInterval) SendFrame();
}

void BridgeConsole::Tone(int hz, int ticks) {
  log_.WriteTone(hz, ticks);
  AddTone(static_cast<uint16_t>(hz), static_cast<uint16_t>(ticks));
}

void BridgeConsole::Bell() {
  log_.WriteBell();
  AddTone(0, 0);
}

bool BridgeConsole::WatchKeys() {
  if (watch_fd_ >= 0) return true;
  watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ < 0) return false;
  if (inotify_add_watch(watch_fd_, dir_.c_str(),
                        IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(watch_fd_);
    watch_fd_ = -1;
    return false;
  }
  return true;
}

void BridgeConsole::EmptyKeyboardBuffer() {
  struct stat st;
  off_t size = ::stat(key_path_.c_str(), &st) == 0 ? st.st_size : 0;
  key_offset_ = size - size % static_cast<off_t>(kKeySize);
}

void BridgeConsole::SuspendForCommand() {
  Show(false);
  log_.WriteFrame(screen_, "command");
}

void BridgeConsole::BeginWait(const char* reason) {
  WatchKeys();
  EmptyKeyboardBuffer();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++shown_.key_waits;
  }
  Show(true);
  log_.WriteFrame(screen_, reason);
}

int BridgeConsole::TakeKey() {
  // The DOS side only appends to the file, so once it is there it stays open.
  if (key_fd_ < 0) key_fd_ = ::open(key_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (key_fd_ < 0) return kKeyNone;
  int key = kKeyNone;
  uint8_t bytes[kKeySize];
  while (key == kKeyNone && ::pread(key_fd_, bytes, kKeySize, key_offset_) == kKeySize) {
    key_offset_ += kKeySize;
    key = static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
  }
  return key;
}

int BridgeConsole::ReadKey(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (int key = TakeKey(); key != kKeyNone) return key;
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return kKeyNone;
      wait_ms = static_cast<int>(left.count());
    }
    if (watch_fd_ < 0) {
      // Without a watch the file is looked at every tick.
      wait_ms = wait_ms < 0 ? 55 : std::min(wait_ms, 55);
      ::poll(nullptr, 0, wait_ms);
      continue;
    }
    pollfd watch{watch_fd_, POLLIN, 0};
    if (::poll(&watch, 1, wait_ms) > 0) {
      char events[4096];
      while (::read(watch_fd_, events, sizeof events) > 0) {
      }
    }
  }
}

int BridgeConsole::WaitKey() {
  BeginWait("key");
  return ReadKey(-1);
}

int BridgeConsole::WaitKeyFor(uint32_t ticks) {
  BeginWait("timed");
  return WaitTicksForKey(ticks, [this](int timeout_ms) { return ReadKey(timeout_ms); });
}

// A changed screen goes out through Changed() and the flusher; a look for a key sends nothing.
int BridgeConsole::PollKey() {
  int key = TakeKey();
  if (key != kKeyNone) log_.WriteFrame(screen_, "poll");
  return key;
}

void BridgeConsole::Close() {
  if (closed_) return;
  closed_ = true;
  log_.WriteFrame(screen_, "exit");
  flusher_.Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!drawn_) return;
  shown_.screen = screen_;
  SendFrame();
}

}  // namespace

std::unique_ptr<Console> OpenBridgeConsole(const std::string& host_dir, const std::string& id,
                                           const std::string& log_path) {
  return std::make_unique<BridgeConsole>(host_dir, id, log_path);
}

}  // namespace brax
