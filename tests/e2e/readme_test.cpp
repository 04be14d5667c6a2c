// The README's set-up sections, followed word for word from an empty home directory, against an
// install of the programs and data files laid out as `make install` lays them out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bridge_client.h"
#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {
namespace {

namespace fs = std::filesystem;

// The first ```sh block after `heading` in the README.
std::string ReadmeBlock(const std::string& heading) {
  std::string readme = ReadFileBytes(std::string(BRAX_SOURCE_DIR) + "/README.md");
  size_t at = readme.find("\n" + heading + "\n");
  if (at == std::string::npos) return "";
  size_t start = readme.find("```sh\n", at);
  size_t end = readme.find("```\n", start + 6);
  if (start == std::string::npos || end == std::string::npos) return "";
  return readme.substr(start + 6, end - start - 6);
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string ReplaceAllOf(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A user's home directory and a prefix where braxmoor, braxstate and their data files lie as
// installed; the README's /usr/local stands for the prefix.
class ReadmeE2e : public ::testing::Test {
 protected:
  ReadmeE2e() {
    home_ = dir_.MakeDir("user");
    prefix_ = dir_.MakeDir("prefix");
    dir_.MakeDir("prefix/bin");
    dir_.MakeDir("prefix/share/braxmoor");
    fs::copy_file(BraxmoorBinary(), prefix_ + "/bin/braxmoor");
    fs::copy_file(BraxstateBinary(), prefix_ + "/bin/braxstate");
    fs::copy_file(BuiltBraxtxt(), prefix_ + "/share/braxmoor/BRAXTXT");
    fs::copy_file(BuiltHelpFile(), prefix_ + "/share/braxmoor/BRAXMOOR.HLP");
  }
  // Runs shell text as the user would, in the home directory.
  RunResult RunAsUser(const std::string& script, const std::string& shell = "bash -e") {
    dir_.Write("script", ReplaceAllOf(script, "/usr/local/", prefix_ + "/"));
    return RunShell(home_, "env -u BRAXMOOR_DRIVE_C HOME='" + home_ + "' PATH='" + prefix_ +
                               "/bin:/usr/bin:/bin' " + shell + " '" + dir_.At("script") + "'");
  }
  std::vector<int32_t> Headers(const std::string& messages_dat) {
    std::vector<int32_t> headers;
    EXPECT_EQ(CheckBaseSequence(dir_.Read(messages_dat), &headers), "");
    return headers;
  }

  TempDir dir_;
  std::string home_, prefix_;
};

TEST_F(ReadmeE2e, WithoutTheReader) {
  std::string block = ReadmeBlock("### Without the reader");
  ASSERT_NE(block.find("braxstate init"), std::string::npos);
  ZipPacketInto(dir_, dir_.MakeDir("user/Downloads") + "/MYBBS.QWK", SmallBoardPacket("1"));
  RunResult r = RunAsUser(block);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Headers("user/qwk/BBS/MYBBS/DATABASE/MESSAGES.DAT").size(), 3u);
  EXPECT_TRUE(dir_.Exists("user/qwk/BBS/MYBBS/DATABASE.DAT"));
  EXPECT_TRUE(dir_.Exists("user/qwk/inbox/MYBBS.!WK"));
  EXPECT_TRUE(dir_.Exists("user/qwk/BBS/MYBBS/DATABASE/LASTREAD.DAT"));  // written by /PACK

  // The cron line, run as cron runs it: /bin/sh, a bare environment, the PATH line's value.
  std::string readme = ReadFileBytes(std::string(BRAX_SOURCE_DIR) + "/README.md");
  size_t path_at = readme.find("\nPATH=/usr/local/bin");
  ASSERT_NE(path_at, std::string::npos);
  std::string path = readme.substr(path_at + 6, readme.find('\n', path_at + 1) - path_at - 6);
  size_t cron_at = readme.find("\n30 3 * * * ", path_at);
  ASSERT_NE(cron_at, std::string::npos);
  std::string command = readme.substr(cron_at + 11, readme.find('\n', cron_at + 1) - cron_at - 11);
  ZipPacketInto(dir_, home_ + "/qwk/inbox/MYBBS2.QWK", SmallBoardPacket("30"));
  dir_.Write("cron.sh", "exec env -i HOME='" + home_ + "' PATH='" +
                            ReplaceAllOf(path, "/usr/local/", prefix_ + "/") + "' /bin/sh -c '" +
                            command + "'\n");
  RunResult cron = RunShell(home_, "/bin/sh '" + dir_.At("cron.sh") + "'");
  ASSERT_EQ(cron.exit_code, 0) << cron.output;
  EXPECT_EQ(Headers("user/qwk/BBS/MYBBS/DATABASE/MESSAGES.DAT").size(), 6u);
  EXPECT_FALSE(dir_.Exists("user/qwk/inbox/MYBBS2.QWK"));  // /KILL
  EXPECT_TRUE(dir_.Exists("user/qwk/braxmoor.txt"));
}

TEST_F(ReadmeE2e, WithTheReader) {
  // What the reader leaves in the emulator's drive C: its directory with a shared state of DOS
  // paths, its configuration with DOS commands, and a packet it fetched.
  const std::string mail = dir_.MakeDir("user/dosbox/c/MAIL") + "/";
  for (const char* sub : {"WORK", "ATTACH", "INBOX", "BBS/MYBBS/DATABASE"}) {
    dir_.MakeDir(std::string("user/dosbox/c/MAIL/") + sub);
  }
  WriteSharedState(mail,
                   "version = 200\n"
                   "string 2 = C:\\MAIL\\ATTACH\\\n"
                   "string 5 = C:\\MAIL\\\n"
                   "string 10 = MYBBS\n"
                   "string 14 = C:\\MAIL\\BBS\\MYBBS\\\n"
                   "string 15 = C:\\MAIL\\WORK\\\n"
                   "string 27 = C:\\MAIL\\\n"
                   "string 28 = C:\\MAIL\\\n"
                   "string 117 = C:\\MAIL\\BBS\\MYBBS\\DATABASE\\\n"
                   "string 136 = READER.CFG\n"
                   "switch 4 = -1\n");
  std::string config(2041, '\0');
  config.replace(1791, 13, "PKUNZIP %1 %2");
  dir_.Write("user/dosbox/c/MAIL/READER.CFG", config);
  ZipPacketInto(dir_, mail + "INBOX/MYBBS.QWK", SmallBoardPacket("1"));

  // The DOS program as installed; the test plays its part by the exchange's files.
  const std::string program = "\xB4\x4C\xCD\x21 stands for BRAXMOOR.EXE";
  WriteFileBytes(prefix_ + "/share/braxmoor/BRAXMOOR.EXE", program);

  std::string block = ReadmeBlock("### With the reader");
  ASSERT_NE(block.find("--bridge"), std::string::npos);
  dir_.Write("script", ReplaceAllOf(block, "/usr/local/", prefix_ + "/"));
  // The block ends with the service in the foreground: it runs until the test stops it.
  BridgeServiceProcess service(
      home_, {"/bin/bash", "-e", dir_.At("script")},
      BraxmoorEnvironment({{"HOME", home_}, {"PATH", prefix_ + "/bin:/usr/bin:/bin"}}),
      dir_.path());
  BridgeClient reader(mail, "00ABCD");
  reader.Submit("C:\\MAIL", "/IMPORT C:\\MAIL\\INBOX\\*.QWK");
  BridgeStatus status;
  ASSERT_TRUE(reader.WaitForEnd(&status)) << service.Err();
  EXPECT_EQ(status.state, BridgeState::kEnded) << status.reason;
  EXPECT_EQ(dir_.Read("user/dosbox/c/MAIL/BRAXMOOR.EXE"), program);
  EXPECT_EQ(Headers("user/dosbox/c/MAIL/BBS/MYBBS/DATABASE/MESSAGES.DAT").size(), 3u);
  EXPECT_EQ(dir_.Read("user/dosbox/c/MAIL/READER.CFG"), config);  // the reader's own stays
  EXPECT_NE(service.Err().find("BX00ABCD in"), std::string::npos) << service.Err();
}

}  // namespace
}  // namespace brax::test
