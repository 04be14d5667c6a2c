// How much of the packet's message file the real binary reads: about once, whatever the order of
// the messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"
#include "support/qwk_fixture.h"

namespace brax::test {
namespace {

// Bytes the reads of a traced run (strace -y) returned from the file `path`.
int64_t BytesReadFrom(const std::string& trace, const std::string& path) {
  std::istringstream lines(trace);
  int64_t sum = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<" + path + ">") == std::string::npos) continue;
    const size_t equals = line.rfind("= ");
    if (equals != std::string::npos)
      sum += std::max<int64_t>(0, std::stoll(line.substr(equals + 2)));
  }
  return sum;
}

TEST(ImportReadsE2e, AnInterleavedPacketsMessageFileIsReadAboutOnce) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  // 4000 messages of 20 conferences in turn, so each conference's index walks the whole file.
  constexpr int kConferences = 20;
  FixtureControl control;
  std::vector<FixtureMessage> messages;
  for (int c = 0; c < kConferences; ++c)
    control.conferences.push_back({c, "Area " + std::to_string(c)});
  for (int i = 0; i < 4000; ++i) {
    messages.push_back(PacketMessage(i % kConferences, std::to_string(1000 + i), 2 + i * 7 % 11));
  }
  PacketFiles files = PacketWithIndexes(messages);
  files["CONTROL.DAT"] = ControlFile(control);
  const auto message_bytes = static_cast<int64_t>(files["MESSAGES.DAT"].size());

  ImportHome h;
  h.ZipPacket("MIXED.QWK", files);
  const std::string trace = h.dir.At("trace.txt");
  RunResult r =
      RunShell(h.home, std::string(kNoLeakCheckUnderTracer) + "BRAXMOOR_KEYS= BRAXMOOR_CLOCK='" +
                           std::string(kFixtureClock) +
                           "' strace -f -qq -y -e trace=read,pread64,readv,preadv -o " + trace +
                           " " + BraxmoorBinary() + " /IMPORT '" + h.inbox + "MIXED.QWK'");
  ASSERT_EQ(r.exit_code, 0) << r.output;

  // Every message is stored, and the file was read about once.
  std::vector<int32_t> headers;
  EXPECT_EQ(CheckBaseSequence(h.Base("MESSAGES.DAT"), &headers), "");
  EXPECT_EQ(headers.size(), messages.size());
  const int64_t read = BytesReadFrom(ReadFileBytes(trace), h.work + "MESSAGES.DAT");
  EXPECT_GE(read, message_bytes - 128);
  EXPECT_LE(read, message_bytes * 11 / 10 + 65536) << "of " << message_bytes << " bytes";
}

}  // namespace
}  // namespace brax::test
