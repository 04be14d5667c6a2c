#include "packet/builtin_unpacker.h"

#include <cstdint>
#include <vector>

#include "control/run_report.h"
#include "packet/current_packet.h"
#include "packet/packet_names.h"
#include "platform/archive_reader.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/host.h"

namespace brax {

namespace {

constexpr size_t kCopyBlock = 256 * 1024;
constexpr size_t kShownNameLength = 40;
struct Target {
  std::string dir;            // with its trailing separator
  int64_t budget = 0;         // bytes the disk can still take
  int left_out = 0;           // entries not written for their name or kind
  FileChangeWatch* watch = nullptr;
  NameIndex names;            // what the target holds, listed once and kept as entries go in
};

// An entry name fit for a log line: control characters shown as '?', cut.
std::string Shown(std::string_view name) {
  return PrintableName(name.substr(0, kShownNameLength));
}

// A plain name that nothing in the target holds yet, in any case. The index spares each entry a
// scan of the target: only a name it holds in some case is looked at, under the form it holds.
bool MayWrite(const Target& target, std::string_view name) {
  if (!IsPlainFileName(name)) return false;
  const std::string form = target.names.Resolve(name);
  return form.empty() || !FileExists(target.dir + form, kAttrAnyFile | kAttrDirectory);
}

// Copies the current entry into a new file; on any failure the file is removed again.
std::string WriteEntry(ArchiveReader& reader, const ArchiveEntryInfo& entry, Target& target,
                       std::vector<uint8_t>& buffer) {
  const std::string path = target.dir + entry.name;
  DosFile out;
  // The name was checked and is free: a file that cannot be made is a fault of the target.
  if (const int rc = out.CreateNew(path); rc != kDosOk) {
    return "cannot unpack " + Shown(entry.name) + (rc == kDosDiskFull ? " (disk full)" : "");
  }
  std::string failure;
  int64_t written = 0;
  while (failure.empty()) {
    const int64_t got = reader.ReadData(buffer.data(), buffer.size());
    if (got == 0) break;
    uint32_t done = 0;
    if (got == ArchiveReader::kEntryNotReadable) {
      failure = "entry " + Shown(entry.name) + " is packed in a way not read here (" +
                reader.ErrorText() + ")";
    } else if (got < 0) {
      failure = "damaged entry " + Shown(entry.name) + " (" + reader.ErrorText() + ")";
    } else if (entry.size >= 0 && written + got > entry.size) {
      // Found out here, not once the whole of it has been written out.
      failure = "damaged entry " + Shown(entry.name) + " (it holds more than the " +
                std::to_string(entry.size) + " bytes it declares)";
    } else if (got > target.budget) {
      failure = "entry " + Shown(entry.name) + " is larger than the free disk space";
    } else if (const int rc = out.Write(buffer.data(), static_cast<uint32_t>(got), &done);
               rc != kDosOk || done != got) {
      failure = "cannot unpack " + Shown(entry.name) + (rc == kDosDiskFull ? " (disk full)" : "");
    } else {
      target.budget -= got;
      written += got;
    }
  }
  if (failure.empty() && entry.modified >= 0) out.SetModificationTime(entry.modified);
  out.Close();
  if (!failure.empty()) DeleteFile(path);
  return failure;
}

std::string UnpackInProcess(std::string_view packet_path, Target& target) {
  ArchiveReader reader;
  if (reader.Open(packet_path) != kDosOk) return "unreadable archive (" + reader.ErrorText() + ")";
  std::vector<uint8_t> buffer(kCopyBlock);
  target.names.List(target.dir);
  ArchiveEntryInfo entry;
  while (true) {
    const int rc = reader.NextEntry(&entry);
    if (rc == 0) return "";
    if (rc < 0) return "damaged archive (" + reader.ErrorText() + ")";
    if (entry.kind != ArchiveEntryKind::kFile || !MayWrite(target, entry.name)) {
      ++target.left_out;
      continue;
    }
    if (entry.size > target.budget) {
      return "entry " + Shown(entry.name) + " claims more than the free disk space";
    }
    std::string failure = WriteEntry(reader, entry, target, buffer);
    if (!failure.empty()) return failure;
    target.names.Add(entry.name);
  }
}

// Runs a host reader into a staging directory, then moves over what passes the checks. A reader
// that fails or is stopped by the size limit brings nothing in.
std::string UnpackWithProgram(const std::string& program_name, std::vector<std::string> arguments,
                              Target& target, const std::string& staging) {
  const std::string program = FindProgramOnPath(program_name);
  if (program.empty()) return program_name + " is not installed";
  arguments.insert(arguments.begin(), program);
  const std::string host_staging = HostPath(staging);
  int status = RunProgram(arguments, host_staging, target.budget);
  if (status != 0)
    return program_name + " could not unpack it (status " + std::to_string(status) + ")";
  target.left_out += RemoveSpecialEntries(staging);
  // What the folder holds now is the packet's wherever it is moved to.
  if (target.watch != nullptr && target.watch->NoteUnpackFolder(staging) != kDosOk) {
    return "cannot note " + staging;
  }
  target.names.List(target.dir);
  for (const DirEntry& file : FindFiles(staging + "/*.*", kAttrAnyFile)) {
    if (!MayWrite(target, file.name) ||
        RenameFile(staging + "/" + file.name, target.dir + file.name) != kDosOk) {
      ++target.left_out;
    } else {
      target.names.Add(file.name);
    }
  }
  return "";
}

std::string UnpackThroughHost(int type, std::string_view packet_path, Target& target) {
  const std::string staging = target.dir + std::string(kUnpackFolderName);
  RemoveDirectoryTree(staging);
  if (MakeDirectory(staging) != kDosOk) return "cannot make " + std::string(kUnpackFolderName);
  std::string failure;
  if (target.watch != nullptr && target.watch->NoteUnpackFolder(staging) != kDosOk) {
    RemoveDirectoryTree(staging);
    return "cannot note " + std::string(kUnpackFolderName) + " in the import journal";
  }
  // Absolute: the reader runs in the staging directory, and no reader takes it for an option.
  const std::string packet = AbsoluteHostPath(packet_path);
  if (type == 3) {
    // e: without paths, -y: no questions; the trailing '/' makes the last word the target.
    failure =
        UnpackWithProgram("arj", {"e", "-y", packet, HostPath(staging) + "/"}, target, staging);
  } else {
    // -U keeps the names' case.
    failure = UnpackWithProgram("nomarch", {"-U", packet}, target, staging);
  }
  RemoveDirectoryTree(staging);
  return failure;
}

}  // namespace

BuiltInUnpack UnpackWithoutArchiver(int type, std::string_view packet_path,
                                    std::string_view target_dir, FileChangeWatch* watch) {
  Target target;
  target.watch = watch;
  target.dir = std::string(target_dir);
  if (!target.dir.empty() && !IsPathSeparator(target.dir.back())) target.dir += '/';
  target.budget = FreeDiskSpace(target.dir);
  std::string failure;
  switch (type) {
    case 1:
    case 4:
      failure = UnpackInProcess(packet_path, target);
      break;
    case 2:
    case 3:
      failure = UnpackThroughHost(type, packet_path, target);
      break;
    default:
      failure = "no reader for ZOO packets on this system";
      break;
  }
  const bool failed = !failure.empty();
  if (target.left_out > 0) {
    if (failed) failure += "; ";
    failure += std::to_string(target.left_out) + " entries left out (not plain files or names)";
  }
  return {failure, failed};
}

}  // namespace brax
