#include "import/import_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "import/import_journal_records.h"
#include "import/import_recovery.h"
#include "packet/intake_fixture.h"
#include "platform/file_state.h"

namespace brax {
namespace {

using test::IntakeHome;
using test::ReadFileBytes;
using test::WriteFileBytes;

namespace fs = std::filesystem;

// A home with a base of a few files, an inbox with a packet, and a journal noting the base.
struct JournalHome : IntakeHome {
  JournalHome() {
    inbox = dir.MakeDir("inbox") + "/";
    packet = dir.Write("inbox/X.QWK", "packet");
    journal_path = ImportJournal::PathIn(settings);
    dir.Write("base/MESSAGES.DAT", std::string(300, 'm') + "torn");
    dir.Write("base/001.NDX", "12345");
    dir.Write("base/NAMES.DAT", "1 \r\nOLD NAME\r\n");
    dir.Write("settings/DATABASE.DAT", std::string(30, 'd'));
    dir.Write("settings/WELCOME", "old welcome");
    fs::last_write_time(settings + "WELCOME",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    before = Files();
    welcome_time = StateOfFile(settings + "WELCOME").modified_ns;
  }

  // Begins the journal and notes the base as the import does.
  void Begin(ImportJournal& journal) {
    ASSERT_EQ(journal.Begin(journal_path, packet, work), kDosOk);
    ASSERT_EQ(journal.NoteUnpack(), kDosOk);
    dir.Write("work/MESSAGES.DAT", "unpacked");
    ASSERT_EQ(journal.NoteUnpacked(), kDosOk);
    ASSERT_EQ(journal.NoteFiles({base + "MESSAGES.DAT"}, 128), kDosOk);
    ASSERT_EQ(journal.NoteFiles({base + "001.NDX"}, 5), kDosOk);
    ASSERT_EQ(journal.NoteFiles({base + "IMPORT"}, 1), kDosOk);
    ASSERT_EQ(journal.NoteNewFilesIn(base, "*.NDX"), kDosOk);
  }

  // Writes a file rewritten whole under its staged name.
  void Stage(ImportJournal& journal, const std::string& target, const std::string& bytes) {
    std::string staged;
    ASSERT_EQ(journal.StageChange(target, &staged), kDosOk);
    WriteFileBytes(staged, bytes);
    staged_bytes[target] = bytes;
  }

  // What a packet's import does to every kind of file.
  void ChangeEverything(ImportJournal& journal) {
    // The torn block at the end is overwritten, then messages appended.
    WriteAt(base + "MESSAGES.DAT", 256, std::string(200, 'n'));
    WriteAt(base + "001.NDX", 5, "67890");
    Make(journal, base + "IMPORT", "12-12-2026 08:30:05\r\n");
    Make(journal, base + "007.NDX", "new index");
    Stage(journal, settings + "DATABASE.DAT", std::string(10, 'd') + std::string(20, 'D'));
    Stage(journal, base + "NAMES.DAT", "1 \r\nNEW NAME\r\n");
    Stage(journal, settings + "WELCOME", "new welcome");
    Stage(journal, settings + "NEWS", "news");
  }

  // A new file, noted as the import's before its first byte, as the import does.
  static void Make(ImportJournal& journal, const std::string& path, const std::string& bytes) {
    WriteFileBytes(path, "");
    ASSERT_EQ(journal.NoteCreated(path), kDosOk);
    WriteAt(path, 0, bytes);
  }

  static void WriteAt(const std::string& path, int64_t at, const std::string& bytes) {
    DosFile file;
    ASSERT_EQ(file.Open(path, FileAccess::kReadWrite), kDosOk);
    file.Seek(at);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& f : dir.ListFiles()) files[f] = dir.Read(f);
    return files;
  }

  std::string inbox, packet, journal_path;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> staged_bytes;  // by target
  int64_t welcome_time = 0;
};

TEST(ImportJournalTest, RollingBackPutsEveryFileBackAsItWas) {
  // Rolled back by the run itself, by the next run's start after a stop, and once more after
  // the decision that the packet was complete was taken back.
  enum class Way { kInRun, kNextRun, kAfterCommit };
  for (Way way : {Way::kInRun, Way::kNextRun, Way::kAfterCommit}) {
    SCOPED_TRACE(static_cast<int>(way));
    JournalHome h;
    {
      ImportJournal journal;
      h.Begin(journal);
      h.ChangeEverything(journal);
      if (way == Way::kAfterCommit) {
        ASSERT_EQ(journal.Commit(PacketFate::kRename), kDosOk);
      }
      if (way != Way::kNextRun) journal.RollBack();
    }
    if (way == Way::kNextRun) RecoverInterruptedImport(h.ctx);
    EXPECT_EQ(h.Files(), h.before);
    EXPECT_EQ(StateOfFile(h.settings + "WELCOME").modified_ns, h.welcome_time);
    EXPECT_TRUE(fs::is_empty(h.work));
  }
}

// Files made ahead: a name taken in another case is left alone and never noted as the packet's;
// the rest are made once each. They go again with a rollback, and at the commit when no message
// took them; the one a message took stays.
TEST(ImportJournalTest, FilesMadeAheadLeaveWhatIsThereInAnyCase) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    JournalHome h;
    h.dir.Write("base/009.ndx", "user's");
    {
      ImportJournal journal;
      h.Begin(journal);
      ASSERT_EQ(journal.MakeFiles({h.base + "009.NDX", h.base + "010.NDX", h.base + "010.NDX",
                                   h.base + "011.NDX"}),
                kDosOk);
      EXPECT_FALSE(fs::exists(h.base + "009.NDX"));
      EXPECT_TRUE(fs::exists(h.base + "010.NDX"));
      ASSERT_EQ(journal.NoteCreated(h.base + "011.NDX"), kDosOk);
      JournalHome::WriteAt(h.base + "011.NDX", 0, "taken");
      if (commit) {
        ASSERT_EQ(journal.Commit(PacketFate::kRename), kDosOk);
        journal.Drop();
      } else {
        journal.RollBack();
      }
    }
    EXPECT_EQ(h.dir.Read("base/009.ndx"), "user's");
    EXPECT_FALSE(fs::exists(h.base + "009.NDX"));
    EXPECT_FALSE(fs::exists(h.base + "010.NDX"));
    EXPECT_EQ(fs::exists(h.base + "011.NDX"), commit);
  }
}

TEST(ImportJournalTest, ACompletePacketIsFinishedNotUndone) {
  struct Case {
    PacketFate fate;
    bool disposed_before_stop;
    const char* packet_after;  // "" when deleted
  };
  const Case cases[] = {{PacketFate::kRename, false, "inbox/X.!WK"},
                        {PacketFate::kRename, true, "inbox/X.!WK"},
                        {PacketFate::kDelete, false, ""},
                        {PacketFate::kKeep, false, "inbox/X.QWK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fate) * 10 + c.disposed_before_stop);
    JournalHome h;
    std::map<std::string, std::string> complete;
    {
      ImportJournal journal;
      h.Begin(journal);
      h.ChangeEverything(journal);
      complete = h.Files();
      ASSERT_EQ(journal.Commit(c.fate), kDosOk);
      if (c.disposed_before_stop) fs::rename(h.packet, h.inbox + "X.!WK");
    }
    ASSERT_TRUE(RecoverInterruptedImport(h.ctx));
    std::map<std::string, std::string> want;
    for (const auto& [name, bytes] : complete) {
      if (name.find(".$$$") == std::string::npos && name.rfind("work/", 0) != 0) want[name] = bytes;
    }
    for (const auto& [target, bytes] : h.staged_bytes) {
      want[fs::relative(target, h.dir.path()).string()] = bytes;
    }
    want.erase("inbox/X.QWK");
    if (*c.packet_after) want[c.packet_after] = "packet";
    EXPECT_EQ(h.Files(), want);
  }
}

TEST(ImportJournalTest, ARecordTornByAStopIsNotTrusted) {
  JournalHome h;
  {
    ImportJournal journal;
    h.Begin(journal);
    h.ChangeEverything(journal);
    ASSERT_EQ(journal.Commit(PacketFate::kRename), kDosOk);
  }
  // The decision record lost its last byte: the packet is undone, not finished.
  fs::resize_file(h.journal_path, fs::file_size(h.journal_path) - 1);
  RecoverInterruptedImport(h.ctx);
  EXPECT_EQ(h.Files(), h.before);
}

}  // namespace
}  // namespace brax

namespace brax {
namespace {

TEST(ImportJournalTest, ADamagedJournalIsNeitherUndoneNorFinished) {
  JournalHome h;
  // The home, where the run log lies.
  h.ctx.state.string(kApiHomeDir) = h.dir.MakeDir("home") + "/";
  {
    ImportJournal journal;
    h.Begin(journal);
    h.ChangeEverything(journal);
  }
  // One byte flipped in a record that is not the last.
  std::string bytes = ReadFileBytes(h.journal_path);
  bytes[bytes.size() / 3] ^= 0x20;
  WriteFileBytes(h.journal_path, bytes);
  const auto damaged = h.Files();
  EXPECT_FALSE(RecoverInterruptedImport(h.ctx));
  // The reason is the run's closing message, which the closing report puts into the run log.
  EXPECT_NE(h.ctx.final_message.find("is damaged"), std::string::npos) << h.ctx.final_message;
  auto after = h.Files();
  EXPECT_EQ(after.count("home/BRAXMOOR.LOG"), 0u);
  EXPECT_EQ(after, damaged);
  std::string text;
  EXPECT_FALSE(DescribeImportJournal(h.journal_path, &text));
  EXPECT_NE(text.find("DAMAGED"), std::string::npos) << text;
  EXPECT_NE(text.find("packet " + h.packet), std::string::npos) << text;
}

}  // namespace
}  // namespace brax

namespace brax {
namespace {

// A journal of the version before birth times were kept lists the unpacked entries without
// them: it is read as before, and the entries still identified by device and inode.
TEST(ImportJournalTest, AnUnpackListWithoutBirthTimesIsStillRead) {
  JournalHome h;
  const std::string unpacked = h.dir.Write("work/MESSAGES.DAT", "unpacked");
  const FileState state = StateOfFile(unpacked);
  std::string header(1, static_cast<char>(journal::kHeader));
  header.append(journal::kMagic, 8);
  journal::PutU32(header, journal::kVersion);
  journal::PutBytes(header, h.packet);
  journal::PutIdentity(header, StateOfFile(h.packet));
  journal::PutBytes(header, h.work);
  std::string listing(1, static_cast<char>(journal::kUnpacked));
  journal::PutU32(listing, 1);
  journal::PutBytes(listing, "MESSAGES.DAT");
  listing.push_back(0);
  journal::PutI64(listing, static_cast<int64_t>(state.device));
  journal::PutI64(listing, static_cast<int64_t>(state.inode));
  WriteFileBytes(h.journal_path, journal::Frame(header) +
                                     journal::Frame(std::string(1, journal::kUnpack)) +
                                     journal::Frame(listing));
  EXPECT_TRUE(RecoverInterruptedImport(h.ctx)) << h.ctx.final_message;
  EXPECT_TRUE(fs::is_empty(h.work));
  EXPECT_FALSE(fs::exists(h.journal_path));
}

}  // namespace
}  // namespace brax
