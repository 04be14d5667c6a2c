// /IMPORT with the reader's DOS archiver commands configured: the program unpacks the packet
// itself, and the base comes out byte for byte as with the real archiver run by the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/archive_fixture.h"
#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

// Conferences, personal mail, an attachment, a new-files list and a bulletin.
PacketFiles SamplePacket() {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {3, "Harbour Talk"}};
  PacketFiles files =
      PacketWithIndexes({PacketMessage(0, "1", 3), PacketMessage(3, "2", 2, "JOHN DOE"),
                         PacketMessage(3, "3", 4), PacketMessage(0, "4", 2)});
  files["CONTROL.DAT"] = ControlFile(control);
  files["ATTACHED.LST"] = "1,2,REPORT.TXT,SAVED.TXT\r\n";
  files["REPORT.TXT"] = "attached text\r\n";
  files["NEWFILES.DAT"] = "New files\r\nCHART.ZIP  harbour charts\r\n";
  files["WELCOME"] = "Welcome aboard\r\n";
  return files;
}

PacketFiles LowerCaseNames(const PacketFiles& files) {
  PacketFiles lower;
  for (const auto& [name, bytes] : files) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    lower[n] = bytes;
  }
  return lower;
}

std::vector<ArchiveMember> Members(const PacketFiles& files) {
  std::vector<ArchiveMember> members;
  for (const auto& [name, bytes] : files) members.push_back({name, bytes});
  return members;
}

// Every file the import wrote or moved in the home, by relative name; the packet by name only.
std::map<std::string, std::string> HomeAfterImport(const ImportHome& h) {
  std::map<std::string, std::string> out;
  for (const std::string& name : h.dir.ListFiles()) {
    if (name.find("stage") != std::string::npos || name.rfind("home/program/", 0) == 0 ||
        name == "home/API.$$$" || name == "home/READER.CFG" || name == "home/screen.log" ||
        name == "home/BRAXMOOR.LOG") {
      continue;
    }
    out[name] = name.rfind("home/inbox/", 0) == 0 ? "" : ReadFileBytes(h.dir.At(name));
  }
  return out;
}

bool Installed(const std::string& program) {
  return RunShell("/", "command -v " + program).exit_code == 0;
}

TEST(BuiltInUnpackE2e, DosCommandsImportAsTheRealArchiverDoes) {
  struct Case {
    const char* what;
    int type;
    const char* command;
    bool lower_case;
    // Writes the packet file from the packet's files into `packet`.
    std::function<void(const ImportHome&, const PacketFiles&, const std::string&)> make;
    const char* needs = nullptr;  // a program the case needs
  };
  auto zip_with = [](const std::string& options) {
    return [options](const ImportHome& h, const PacketFiles& files, const std::string& packet) {
      const std::string stage = h.dir.MakeDir("stage-zip") + "/";
      for (const auto& [name, bytes] : files) WriteFileBytes(stage + name, bytes);
      ASSERT_EQ(RunShell(stage, "zip -q -X " + options + " * > '" + packet + "'").exit_code, 0);
    };
  };
  auto write_bytes = [](std::string (*format)(const std::vector<ArchiveMember>&)) {
    return [format](const ImportHome&, const PacketFiles& files, const std::string& packet) {
      WriteFileBytes(packet, format(Members(files)));
    };
  };
  const std::vector<Case> cases = {
      {"ZIP stored", 1, "PKUNZIP.EXE -o %1 %2 /NOCLS", false, zip_with("-0 -")},
      {"ZIP deflated", 1, "C:\\UTIL\\PKUNZIP.EXE -o %1 %2", false, zip_with("-9 -")},
      {"ZIP with data descriptors", 1, "PKUNZIP -o %1 %2", false, zip_with("-fd -")},
      {"ZIP with lower-case names", 1, "PKUNZIP.EXE %1 %2", true, zip_with("-")},
      {"LHA", 4, "LHA e %1 %2 /NOCLS", false, write_bytes(StoredLha)},
      {"ARC", 2, "PKUNPAK %1 %2", false, write_bytes(StoredArc), "nomarch"},
      {"ARJ", 3, "ARJ e %1 %2", false,
       [](const ImportHome& h, const PacketFiles& files, const std::string& packet) {
         const std::string stage = h.dir.MakeDir("stage-arj") + "/";
         for (const auto& [name, bytes] : files) WriteFileBytes(stage + name, bytes);
         ASSERT_EQ(RunShell(stage, "arj a -y ../stage.arj * && mv ../stage.arj '" + packet + "'")
                       .exit_code,
                   0);
       },
       "arj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs != nullptr && !Installed(c.needs)) {
      ADD_FAILURE() << c.needs << " is not installed (scripts/ensure-deps.sh installs it)";
      continue;
    }
    const PacketFiles files = c.lower_case ? LowerCaseNames(SamplePacket()) : SamplePacket();
    ImportHome reference;
    reference.ZipPacket("PORT.QWK", files);
    ASSERT_EQ(reference.Run({"/IMPORT", reference.inbox + "*.QWK"}).exit_code, 0);

    ImportHome h;
    h.SetArchiver("", 1);
    h.SetArchiver(c.command, c.type);
    c.make(h, files, h.inbox + "PORT.QWK");
    RunResult r = h.Run({"/IMPORT", h.inbox + "*.QWK"});
    ASSERT_EQ(r.exit_code, 0) << r.output;

    EXPECT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), nullptr), "");
    EXPECT_EQ(h.Base("MESSAGES.DAT").size(), 12u * 128u);
    const auto got = HomeAfterImport(h);
    const auto expected = HomeAfterImport(reference);
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(got.count(name) == 1 && got.at(name) == bytes) << name;
    }
    for (const auto& [name, bytes] : got) EXPECT_EQ(expected.count(name), 1u) << name;
    EXPECT_TRUE(fs::exists(h.inbox + "PORT.!WK"));
    EXPECT_TRUE(fs::is_empty(h.work));
    EXPECT_FALSE(fs::exists(h.home + "BRAXMOOR.LOG")) << "nothing was left out";
  }
}

TEST(BuiltInUnpackE2e, CommandsThatCanRunGoToTheInterpreter) {
  // A Linux command runs through the shell as configured: its second part runs too.
  {
    ImportHome h;
    h.SetArchiver("unzip -o -qq %1 -d %2;touch RAN", 1);
    h.ZipPacket("PORT.QWK", SamplePacket());
    ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(h.home + "RAN"));
    EXPECT_EQ(h.Base("MESSAGES.DAT").size(), 12u * 128u);
  }
  // An interpreter of the user's own gets every command, a DOS one included.
  for (const char* command : {"PKUNZIP.EXE -o %1 %2", "unzip -o -qq %1 -d %2"}) {
    SCOPED_TRACE(command);
    ImportHome h;
    h.SetArchiver(command, 1);
    h.ZipPacket("PORT.QWK", SamplePacket());
    const std::string wrapper =
        h.dir.Write("wrapper.sh", "#!/bin/sh\nprintf '%s\\n' \"$2\" >> " + h.home +
                                      "wrapper.log\nexec /bin/sh \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}, {{"COMSPEC", wrapper}}).exit_code, 0);
    EXPECT_EQ(ReadFileBytes(h.home + "wrapper.log").rfind(std::string(command, 7), 0), 0u);
    const bool dos = command[0] == 'P';
    EXPECT_EQ(fs::exists(h.inbox + "PORT.QWK"), dos);
    EXPECT_EQ(h.Base("MESSAGES.DAT").empty(), dos);
    EXPECT_TRUE(fs::is_empty(h.work));
  }
}

TEST(BuiltInUnpackE2e, PacketsWithoutAReaderArePassedOverWithAReason) {
  ImportHome h;
  h.SetArchiver("", 1);
  h.SetArchiver("ARJ e %1 %2", 3);
  h.SetArchiver("ZOO e:O %1 %2", 5);
  h.SetArchiver("", 4);  // an empty command still unpacks nothing
  WriteFileBytes(h.inbox + "A.QWK", std::string("\x60\xEA", 2) + "arj, but no arj on PATH");
  WriteFileBytes(h.inbox + "B.QWK", "ZOO 2.10 Archive.\x1A");
  WriteFileBytes(h.inbox + "C.QWK", StoredLha(Members(SamplePacket())));
  h.ZipPacket("D.QWK", SamplePacket());  // ZIP with an empty command field
  const std::string path = h.dir.MakeDir("bin");
  for (const char* tool : {"sh", "rm"})
    fs::create_symlink("/bin/" + std::string(tool), path + "/" + tool);
  ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}, {{"PATH", path}}).exit_code, 0);

  for (const char* name : {"A.QWK", "B.QWK", "C.QWK", "D.QWK"}) {
    EXPECT_TRUE(fs::exists(h.inbox + name)) << name;
  }
  EXPECT_EQ(h.Base("MESSAGES.DAT"), "");
  EXPECT_TRUE(fs::is_empty(h.work));
  const std::string log = ReadFileBytes(h.home + "BRAXMOOR.LOG");
  EXPECT_NE(log.find(" A.QWK: arj is not installed\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" B.QWK: no reader for ZOO packets on this system\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("C.QWK"), std::string::npos) << log;
}

TEST(BuiltInUnpackE2e, HostileZipBringsInOnlyWhatIsSound) {
  ImportHome h;
  h.SetArchiver("PKUNZIP.EXE -o %1 %2", 1);
  const PacketFiles files = SamplePacket();
  std::vector<ArchiveMember> members = {
      {"../ESCAPE.TXT", "x"},
      {h.home + "ABSOLUTE.TXT", "x"},
      {"C:DRIVE.TXT", "x"},
      {"..\\BACK.TXT", "x"},
      {"LINK", h.home + "API.$$$", 0120777},
      {"DEVICE", "", 0020644},
      {"control.dat", "a second control file in lower case"},
  };
  const std::vector<ArchiveMember> sound = Members(files);
  members.insert(members.begin() + 2, sound.begin(), sound.end());
  WriteFileBytes(h.inbox + "HOSTILE.QWK", StoredZip(members));
  // A zip bomb within the disk's limits: 30 MiB of zeros deflated.
  const std::string stage = h.dir.MakeDir("stage-bomb") + "/";
  WriteFileBytes(stage + "ZEROS.BIN", std::string(30 << 20, '\0'));
  ASSERT_EQ(RunShell(stage, "zip -q -9 " + h.inbox + "ZBOMB.QWK ZEROS.BIN").exit_code, 0);
  fs::remove(stage + "ZEROS.BIN");
  // A packet cut short inside its message file.
  const std::string whole = StoredZip(Members(files));
  WriteFileBytes(h.inbox + "SHORT.QWK", whole.substr(0, whole.find("Producer block") + 200));

  ImportHome reference;
  reference.ZipPacket("HOSTILE.QWK", files);
  ASSERT_EQ(reference.Run({"/IMPORT", reference.inbox + "*.QWK"}).exit_code, 0);

  ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}).exit_code, 0);
  // The sound entries imported as the real unzip does; nothing else written anywhere.
  for (const char* name : {"MESSAGES.DAT", "CONTROL.DAT", "000.NDX", "003.NDX", "NEWFILES.DAT"}) {
    EXPECT_EQ(h.Base(name), reference.Base(name)) << name;
  }
  EXPECT_EQ(ReadFileBytes(h.attach + "SAVED.TXT"), "attached text\r\n");
  for (const std::string& name : h.dir.ListFiles()) {
    EXPECT_TRUE(name.rfind("home/", 0) == 0) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(h.dir.At(name)))) << name;
    EXPECT_EQ(name.find("ESCAPE"), std::string::npos);
    EXPECT_EQ(name.find("ABSOLUTE"), std::string::npos);
    EXPECT_EQ(name.find("DRIVE"), std::string::npos);
    EXPECT_EQ(name.find("BACK"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(h.inbox + "HOSTILE.!WK"));
  EXPECT_TRUE(fs::exists(h.inbox + "ZBOMB.QWK"));  // zeros hold no message
  EXPECT_TRUE(fs::exists(h.inbox + "SHORT.QWK"));  // its message file is damaged
  EXPECT_TRUE(fs::is_empty(h.work));
  const std::string log = ReadFileBytes(h.home + "BRAXMOOR.LOG");
  EXPECT_NE(log.find("HOSTILE.QWK: 7 entries left out"), std::string::npos) << log;
  // Not stored: the closing message names the packet and the damage.
  EXPECT_NE(log.find("SHORT.QWK, damaged"), std::string::npos) << log;
}

// An LHA packet made once with jlha (tests/fixtures/README.md).
std::string LhaFixture(const std::string& name) {
  return ReadFileBytes(std::string(BRAX_SOURCE_DIR) + "/tests/fixtures/" + name);
}

TEST(BuiltInUnpackE2e, CompressedLhaImportsAsLhasaDoes) {
  ASSERT_TRUE(Installed("lhasa")) << "lhasa is not installed (scripts/ensure-deps.sh installs it)";
  // -lh5- with header level 1, -lh6- with level 2, -lh7- with level 0; the index files stored.
  for (const char* fixture : {"packet-lh5.lzh", "packet-lh6.lzh", "packet-lh7.lzh"}) {
    SCOPED_TRACE(fixture);
    // lhasa by its own name: `lha` may be another archiver where several are installed.
    ImportHome reference;
    reference.SetArchiver("cd %2 && lhasa -x %1 /NOCLS", 4);
    WriteFileBytes(reference.inbox + "PORT.QWK", LhaFixture(fixture));
    ASSERT_EQ(reference.Run({"/IMPORT", reference.inbox + "*.QWK"}).exit_code, 0);
    ASSERT_EQ(reference.Base("MESSAGES.DAT").size(), 48u * 128u);

    ImportHome h;
    h.SetArchiver("LHA e %1 %2", 4);
    WriteFileBytes(h.inbox + "PORT.QWK", LhaFixture(fixture));
    ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}).exit_code, 0);
    EXPECT_EQ(HomeAfterImport(h), HomeAfterImport(reference));
    EXPECT_TRUE(fs::exists(h.inbox + "PORT.!WK"));
    EXPECT_TRUE(fs::is_empty(h.work));
    EXPECT_FALSE(fs::exists(h.home + "BRAXMOOR.LOG")) << "nothing was left out";
  }
}

TEST(BuiltInUnpackE2e, UnsoundLhaPacketsArePassedOverWithAReason) {
  const std::string lh5 = LhaFixture("packet-lh5.lzh");
  const size_t message_header = lh5.find("MESSAGES.DAT");
  ASSERT_NE(message_header, std::string::npos);
  const struct {
    const char* what;
    std::string packet;
    const char* reason;  // in the log line of the packet
  } cases[] = {
      {"-lh5- cut inside the message file's data", lh5.substr(0, message_header + 150),
       "damaged entry MESSAGES.DAT"},
      {"-lh5- cut inside the message file's header", lh5.substr(0, message_header + 4),
       "damaged archive"},
      {"-lh1-, a method libarchive does not read", LhaWithMethod(Members(SamplePacket()), "-lh1-"),
       "entry 000.NDX is packed in a way not read here "
       "(Unsupported lzh compression method -lh1-)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportHome h;
    h.SetArchiver("LHA e %1 %2", 4);
    WriteFileBytes(h.inbox + "PORT.QWK", c.packet);
    ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(h.inbox + "PORT.QWK"));
    EXPECT_EQ(h.Base("MESSAGES.DAT"), "");
    EXPECT_TRUE(fs::is_empty(h.work));
    for (const std::string& name : h.dir.ListFiles()) {
      EXPECT_TRUE(name.rfind("home/", 0) == 0) << name;
    }
    // Passed over when nothing came in, not stored when something did: the log says why.
    const std::string log = ReadFileBytes(h.home + "BRAXMOOR.LOG");
    EXPECT_TRUE(log.find(std::string(" PORT.QWK: ") + c.reason) != std::string::npos ||
                log.find(std::string(" PORT.QWK, ") + c.reason) != std::string::npos)
        << log;
  }
}

// A ZIP packet whose unpack stops part way (an index file cut short or failing its CRC, packed
// by a method not read here, or larger than the free space) stores nothing, with /KILL or
// without: it keeps its name, the base stays as it was, and the run says why.
// `zip` with the uncompressed size of member `name` given as `size` in both of its headers.
std::string WithDeclaredSize(std::string zip, const std::string& name, int32_t size) {
  const struct {
    const char* signature;
    size_t name_at, size_at;
  } headers[] = {{"PK\x03\x04", 30, 22}, {"PK\x01\x02", 46, 24}};
  for (const auto& header : headers) {
    for (size_t at = zip.find(header.signature); at != std::string::npos;
         at = zip.find(header.signature, at + 4)) {
      if (zip.compare(at + header.name_at, name.size(), name) == 0) {
        zip.replace(at + header.size_at, 4, Le32(size));
      }
    }
  }
  return zip;
}

TEST(BuiltInUnpackE2e, AnUnpackStoppedPartWayStoresNothingOfThePacket) {
  FixtureControl control;
  control.conferences = {{0, "Main Board"}, {1, "Chat"}, {2, "Sales"}};
  std::vector<FixtureMessage> messages;
  for (int i = 0; i < 9; ++i) messages.push_back(PacketMessage(i % 3, std::to_string(10 + i), 2));
  PacketFiles files = PacketWithIndexes(messages);
  files["CONTROL.DAT"] = ControlFile(control);
  // The message and control files and two index files come in before 002.NDX.
  std::vector<ArchiveMember> members;
  for (const char* name : {"CONTROL.DAT", "MESSAGES.DAT", "000.NDX", "001.NDX", "002.NDX"}) {
    members.push_back({name, files.at(name)});
  }
  const std::string whole = StoredZip(members);
  const size_t last_data = whole.rfind(files.at("002.NDX"));
  ASSERT_NE(last_data, std::string::npos);
  std::string crc_error = whole;
  crc_error[last_data + 2] ^= 0x40;
  std::vector<ArchiveMember> imploded = members;
  imploded.back().zip_method = 6;
  // Deflated by the real zip, the headers of a member then claiming far less than its data
  // inflates to: the unpack stops at once, not once all of it has been written.
  TempDir stage;
  std::string names;
  for (const ArchiveMember& m : members) {
    stage.Write(m.name, m.data);
    names += " " + m.name;
  }
  stage.Write("ZEROS.BIN", std::string(4 << 20, '\0'));
  ASSERT_EQ(RunShell(stage.path(), "zip -q -X -9 DEFLATED.ZIP" + names + " ZEROS.BIN").exit_code,
            0);
  const std::string overlong = WithDeclaredSize(stage.Read("DEFLATED.ZIP"), "ZEROS.BIN", 100);
  // An entry larger than the free space takes the same way (the unpacker's own tests); this disk
  // has more room than a ZIP entry can claim.
  const struct {
    const char* what;
    std::string packet;
    const char* reason;  // how the reason begins (the closing screen cuts it to its width)
  } cases[] = {
      {"002.NDX cut short", whole.substr(0, last_data + 7), "damaged entry 002.NDX"},
      {"CRC error in 002.NDX", crc_error, "damaged entry 002.NDX"},
      {"002.NDX imploded", StoredZip(imploded), "entry 002.NDX is packed in a way not"},
      {"an entry holding more than it declares", overlong, "damaged entry ZEROS.BIN (it holds"},
  };
  for (const auto& c : cases) {
    for (bool kill : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (kill ? " /KILL" : ""));
      ImportHome h;
      h.SetArchiver("PKUNZIP.EXE -o %1 %2", 1);
      h.ZipPacket("OLD.QWK", SamplePacket());
      ASSERT_EQ(h.Run({"/IMPORT", h.inbox + "*.QWK"}).exit_code, 0);
      const auto before = HomeAfterImport(h);
      const std::string packet = h.inbox + "BAD.QWK";
      WriteFileBytes(packet, c.packet);
      std::vector<std::string> args = {"/IMPORT", packet};
      if (kill) args.push_back("/KILL");
      RunResult r = h.Run(args);
      ASSERT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(ReadFileBytes(packet), c.packet);
      auto after = HomeAfterImport(h);
      EXPECT_TRUE(after.erase("home/inbox/BAD.QWK"));
      EXPECT_EQ(after, before);
      EXPECT_TRUE(fs::is_empty(h.work));
      EXPECT_NE(r.out.find("packet " + packet + ": not stored (" + c.reason), std::string::npos)
          << r.out;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_NE(ReadFileBytes(h.home + "BRAXMOOR.LOG").find("BAD.QWK, " + std::string(c.reason)),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace brax::test
