/*
 * Turns the journal file into JournalContents. It reads the whole file, then walks frames made of
 * a length, a CRC-32 and a payload. Each intact payload goes to TakeRecord, which dispatches on
 * its type byte and fills the matching fields. The status is kUnreadable when the file cannot be
 * read. It is kEmpty when no header frame came through whole, and kDamaged at the first frame that
 * fails its checksum without a torn tail or is not a known record. Records taken before the damage
 * stay in the result.
 */
#include "import/journal_contents.h"

#include <algorithm>

#include "control/text.h"
#include "import/import_journal_records.h"
#include "packet/file_helpers.h"
#include "platform/dos_file.h"

namespace brax::journal {

namespace {

// The whole journal; false with the reason when it cannot be read.
bool ReadJournalBytes(const std::string& path, std::string* bytes, std::string* problem) {
  // Only kDosReadFault is reported as a read failure; every other error is reported as "cannot be
  // opened".
  const int rc = ReadWholeFile(path, bytes);
  if (rc == kDosOk) return true;
  *problem = std::string(rc == kDosReadFault ? "cannot be read" : "cannot be opened") +
             " (DOS error " + std::to_string(rc) + ")";
  return false;
}

// An empty view counts as all zero, so a frame cut at the file's end is treated as torn.
bool AllZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// Reads one record into the contents; false when its payload does not hold what its type says.
bool TakeRecord(std::string_view payload, bool first, JournalContents& j) {
  Reader r(payload);
  const uint8_t type = r.U8();
  // The header must come first, and only first: a later header or a non-header first record both
  // fail.
  if (first != (type == kHeader)) return false;
  if (type == kHeader) {
    if (r.Bytes(8) != std::string_view(kMagic, 8) || r.U32() != kVersion) return false;
    j.packet_path = r.Text();
    j.packet = r.Identity();
    j.work_dir = r.Text();
  } else if (type == kUnpack) {
    j.unpack_begun = true;
  } else if (type == kUnpacked) {
    for (TreeEntry& entry : r.TreeEntries(false)) j.unpacked.push_back(std::move(entry));
    j.unpacked_listed = true;
  } else if (type == kFolder) {
    FolderEntry d;
    d.dir = r.Text();
    const std::vector<TreeEntry> made = r.TreeEntries(true);
    d.held = r.TreeEntries(true);
    if (made.size() != 1) return false;
    d.made = made[0];
    j.folders.push_back(std::move(d));
  } else if (type == kFile) {
    FileEntry f;
    f.name = r.Text();
    f.before = r.Identity();
    f.saved_from = r.I64();
    f.saved = r.Text();
    // The birth time is optional at the end of the payload. The recovery skips its check when
    // born_ns is 0.
    if (!r.at_end()) f.born_ns = r.I64();
    j.files.push_back(std::move(f));
  } else if (type == kCreated) {
    CreatedEntry c;
    c.name = r.Text();
    c.made = r.Identity();
    c.born_ns = r.I64();
    j.created.push_back(std::move(c));
  } else if (type == kNewFiles) {
    NewFilesEntry g;
    g.dir = r.Text();
    g.pattern = r.Text();
    const uint32_t count = r.U32();
    // Names are upper-cased so that lookups ignore case. The loop stops once the reader fails, so
    // a count larger than the payload ends early.
    for (uint32_t i = 0; i < count && r.ok(); ++i) g.before.insert(ToUpperAscii(r.Text()));
    j.new_files.push_back(std::move(g));
  } else if (type == kStaged) {
    std::string staged = r.Text();
    std::string target = r.Text();
    j.staged.emplace_back(std::move(staged), std::move(target));
  } else if (type == kComplete) {
    j.complete = true;
    const uint8_t fate = r.U8();
    // Fate bytes above kRename are rejected, not cast.
    if (fate > static_cast<uint8_t>(PacketFate::kRename)) return false;
    j.fate = static_cast<PacketFate>(fate);
  } else {
    return false;
  }
  // A record must use its payload exactly; leftover bytes make the journal damaged.
  return r.ok() && r.at_end();
}

}  // namespace

JournalContents ParseJournal(const std::string& path) {
  JournalContents j;
  std::string bytes;
  if (!ReadJournalBytes(path, &bytes, &j.problem)) {
    j.status = JournalContents::Status::kUnreadable;
    return j;
  }
  Reader frames(bytes);
  bool first = true;
  while (!frames.at_end()) {
    const size_t start = frames.at();
    const uint32_t length = frames.U32();
    const uint32_t crc = frames.U32();
    std::string_view payload;
    // The length is checked against kMaxRecord before any slicing.
    if (frames.ok() && length <= kMaxRecord) payload = frames.Bytes(length);
    const bool whole = frames.ok() && length <= kMaxRecord &&
                       Crc32(payload.data(), payload.size(), 0) == crc;
    if (!whole) {
      // Cut short by the file's end, or followed only by what a torn write leaves.
      const bool torn = !frames.ok() || AllZero(std::string_view(bytes).substr(frames.at()));
      if (!torn) {
        j.status = JournalContents::Status::kDamaged;
        j.problem = "record at byte " + std::to_string(start) + " fails its checksum";
      } else if (first) {
        // The header itself never reached the disk whole: nothing of the packet happened.
        j.status = JournalContents::Status::kEmpty;
      }
      return j;
    }
    if (!TakeRecord(payload, first, j)) {
      j.status = JournalContents::Status::kDamaged;
      // The journal of an earlier version began with 'B' and kept whole files to put back.
      j.problem = first && !payload.empty() && payload[0] == 'B'
                      ? "written by an earlier version of braxmoor, whose recovery is not used"
                      : "record at byte " + std::to_string(start) +
                            " is not one this program writes";
      return j;
    }
    first = false;
  }
  // A file with no frames at all is empty as well.
  if (first) j.status = JournalContents::Status::kEmpty;
  return j;
}

}  // namespace brax::journal
