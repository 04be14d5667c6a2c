#include "platform/file_flush.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/file_state.h"

namespace brax {

namespace {

// Files held open at once; a base may hold thousands of index files.
constexpr size_t kBatch = 128;
// Flushes waiting on the disk side by side. They mostly wait, so more than the cores.
constexpr size_t kFlushers = 16;

struct OpenFile {
  int fd = -1;
  bool regular = false;
  int status = kDosOk;
};

// Flushes the regular files of the batch on helper threads, each taking the next file not yet
// taken; what no thread could be started for is flushed here.
void FlushRegularFiles(std::vector<OpenFile>& files) {
  std::vector<size_t> regular;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].regular) regular.push_back(i);
  }
  std::atomic<size_t> next{0};
  auto work = [&files, &regular, &next] {
    for (size_t at = next++; at < regular.size(); at = next++) {
      OpenFile& file = files[regular[at]];
      file.status = SyncDescriptor(file.fd);
    }
  };
  std::vector<std::thread> flushers;
  const size_t wanted = std::min(kFlushers, regular.size());
  for (size_t i = 0; i < wanted; ++i) {
    try {
      flushers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones running, and this one, do the rest
    }
  }
  if (flushers.empty()) work();
  for (std::thread& flusher : flushers) flusher.join();
}

// One batch: opened, the files' data sent on its way, the files flushed side by side, then the
// directories in turn; closed whatever happens.
int SyncBatch(const std::vector<std::string>& names, std::string* failed) {
  std::vector<OpenFile> files(names.size());
  size_t opened = 0;
  for (; opened < names.size(); ++opened) {
    std::string host = HostPath(names[opened]);
    if (host.empty()) host = ".";
    OpenFile& file = files[opened];
    file.fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
      file.status = DosStatusFromErrno(errno);
      break;
    }
    struct stat st;
    file.regular = fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  if (opened == names.size()) {
    // Writing back every file before the first flush waits lets the flushes find it under way.
    for (const OpenFile& file : files) {
      if (file.regular) ::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    FlushRegularFiles(files);
    bool ok = std::all_of(files.begin(), files.end(),
                          [](const OpenFile& file) { return file.status == kDosOk; });
    for (OpenFile& file : files) {
      if (!ok) break;
      if (!file.regular) {
        file.status = SyncDescriptor(file.fd);
        ok = file.status == kDosOk;
      }
    }
  }
  int rc = kDosOk;
  for (size_t i = 0; i < files.size(); ++i) {
    if (rc == kDosOk && files[i].status != kDosOk) {
      rc = files[i].status;
      if (failed != nullptr) *failed = names[i];
    }
    if (files[i].fd >= 0) ::close(files[i].fd);
  }
  return rc;
}

}  // namespace

int SyncFiles(const std::vector<std::string>& dos_names, std::string* failed) {
  for (size_t at = 0; at < dos_names.size(); at += kBatch) {
    const size_t end = std::min(dos_names.size(), at + kBatch);
    const std::vector<std::string> batch(dos_names.begin() + static_cast<std::ptrdiff_t>(at),
                                         dos_names.begin() + static_cast<std::ptrdiff_t>(end));
    if (int rc = SyncBatch(batch, failed); rc != kDosOk) return rc;
  }
  return kDosOk;
}

}  // namespace brax
