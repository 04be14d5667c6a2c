// Small file operations and CRC-32 shared by the intake, import and services.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/memory_pool.h"

namespace brax {

// Renames (replacing the target) when both names start with the same character, ignoring case;
// otherwise, or when the rename would cross file systems, copies through a buffer of 31744 down
// to 1024 bytes from `memory`, leaving the source in place. Nothing happens when the source is
// missing, the target name is empty, or both names are one file.
void MoveFile(MemoryPool& memory, std::string_view source, std::string_view target);
// True when the source exists and the target is missing or has an earlier DOS stamp.
bool IsNewer(std::string_view source, std::string_view target);
// Deletes every file matching the name (wildcards allowed), stopping at the first that cannot
// be deleted. True when at least one matched.
bool DeleteIfPresent(std::string_view dos_spec);
// Deletes every file of a directory (`dir` ends in a separator), read-only ones too, going on
// past a failure. Returns the first file that could not be deleted, empty when none.
std::string EmptyDirectory(const std::string& dir);

// One transfer at the current position; -1 for an empty buffer or a count beyond it.
int ReadBytes(DosFile& file, void* buffer, uint32_t buffer_length, uint32_t count,
              uint32_t* done);
int WriteBytes(DosFile& file, const void* buffer, uint32_t buffer_length, uint32_t count,
               uint32_t* done);
// To (record number - 1) x record length; -1 without moving for a closed file, a record length
// or record number of 0, or (long form) an offset outside 32 bits.
int SeekRecord(DosFile& file, uint32_t record_length, uint16_t record_number);
int SeekRecordLong(DosFile& file, uint32_t record_length, int32_t record_number);
int SeekToEnd(DosFile& file);

// CRC-32 (ISO-HDLC / ZIP) continuing from `crc` (0 to start).
uint32_t Crc32(const void* data, uint64_t length, uint32_t crc);

}  // namespace brax
