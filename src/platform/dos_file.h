// Files with DOS semantics: statuses instead of exceptions, every file shared with the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brax {

// Status codes of the program's convention: 0 success, a DOS error code, or -1 for arguments
// the operation refused itself.
enum DosStatus : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInsufficientMemory = 8,
  kDosNotSameDevice = 17,
  kDosWriteFault = 29,
  kDosReadFault = 30,
  kDosDiskFull = 39,
  kDosRefused = -1,
};

// Maps an errno value to the nearest DOS status.
int DosStatusFromErrno(int err);

enum class FileAccess { kRead, kWrite, kReadWrite };

// One open file. Movable, not copyable; closes itself when destroyed.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens an existing file.
  int Open(std::string_view dos_name, FileAccess access);
  // Creates a file for reading and writing, emptying one that exists.
  int Create(std::string_view dos_name);
  // Opens for reading and writing, creating the file when it is missing (not emptied).
  int OpenOrCreate(std::string_view dos_name);
  // Creates a new file with exactly the name given; refuses (kDosAccessDenied) when any entry,
  // a link included, already has that name.
  int CreateNew(std::string_view dos_name);
  int Close();
  bool is_open() const { return fd_ >= 0; }

  // Transfers up to `count` bytes at the current position; `done` gets the bytes moved.
  int Read(void* buffer, uint32_t count, uint32_t* done);
  // Reads like Read from `offset` on, leaving the current position where it was.
  int ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* done);
  int Write(const void* buffer, uint32_t count, uint32_t* done = nullptr);
  // Absolute positioning from the start; negative offsets are refused.
  int Seek(int64_t offset);
  int SeekToEnd();
  int64_t Position() const;
  int64_t Length() const;
  // DOS date and time words of the last modification.
  int Stamp(uint16_t* date, uint16_t* time) const;
  // Sets the modification time (seconds since 1970).
  int SetModificationTime(int64_t unix_seconds);
  // Flushes the data to the disk.
  int Sync();
  // Starts writing a range of the file to the disk without waiting for it; a hint only, whose
  // failures show at the next Sync.
  void StartWriteback(int64_t offset, int64_t length);
  // Lets the system forget its cached copy of a range already read; a hint only.
  void DropCache(int64_t offset, int64_t length);
  // A second handle on the same open file (kDosOk), for use from another thread.
  int Duplicate(DosFile& copy) const;

  const std::string& host_path() const { return host_path_; }
  // The host's descriptor, -1 when closed; the file keeps it.
  int host_handle() const { return fd_; }

 private:
  int OpenHost(std::string_view dos_name, int flags);

  int fd_ = -1;
  std::string host_path_;
};

// Reads a whole file, or its first `limit` bytes when it is longer: kDosOk, the status of the
// open or the read, or kDosReadFault when the file ends before the length it had when opened.
// `bytes` holds what was read (nothing when the file could not be opened).
int ReadWholeFile(std::string_view dos_name, std::string* bytes, size_t limit = SIZE_MAX);
// Creates the file (emptying one that exists) with `bytes` in it, flushed to the disk when
// `durable`: kDosOk, or the first failure of the create, write, flush or close.
int WriteWholeFile(std::string_view dos_name, std::string_view bytes, bool durable = false);

// Deletes one file (no wildcards). Deleting a missing file is an error status, nothing more.
int DeleteFile(std::string_view dos_name);
// Renames a file; an existing target is replaced in one step.
int RenameFile(std::string_view from, std::string_view to);
// Renames like RenameFile, but reports kDosNotSameDevice when the names lie on different file
// systems, so a move can fall back to copying.
int RenameFileSameDevice(std::string_view from, std::string_view to);
// True when both names exist and are one and the same file on the host.
bool IsSameFile(std::string_view first, std::string_view second);
// Flushes `from` to disk and renames it over `to` in one step, so `to` is never missing. A failed
// flush of the file leaves both names as they were; one of the directory after the rename is
// reported all the same.
int ReplaceFile(std::string_view from, std::string_view to);
// Creates one directory level.
int MakeDirectory(std::string_view dos_name);
// Clears the read-only attribute of a file (gives its owner write permission).
int MakeWritable(std::string_view dos_name);
// Removes every entry of the directory that is not a plain file (symbolic links, pipes,
// devices, sockets), so what an archiver extracted can only be read as itself. Returns how many.
int RemoveSpecialEntries(std::string_view dos_dir);
// Removes a directory with everything below it, never following a link out of it.
int RemoveDirectoryTree(std::string_view dos_dir);
// Free bytes on the drive holding the name: a mapped drive letter's directory, or the nearest
// existing directory of a host path. 0 for a drive that does not exist.
int64_t FreeDiskSpace(std::string_view dos_name);

// DOS date and time words of a host time_t in local time (2-second resolution).
void DosStampFromTime(int64_t unix_seconds, uint16_t* date, uint16_t* time);

}  // namespace brax
