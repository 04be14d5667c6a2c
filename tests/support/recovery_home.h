// A reader home for tests of a stopped or failing import: a base holding one packet, packets
// waiting in the inbox, its first state kept beside it, and snapshots of every file to compare.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixture.h"

namespace brax::test {

// The packet already in the base, and two that touch every kind of reader file; the second
// holds `messages` messages (at least 5), in three conferences.
PacketFiles FirstPacketFiles();
PacketFiles SecondPacketFiles(int messages = 24);
PacketFiles ThirdPacketFiles();

// Runs the program under strace, stopping it at the n-th call of the system call.
std::string KilledAt(const std::string& syscall, int n);

class RecoveryHome {
 public:
  explicit RecoveryHome(bool third_packet = true);

  ImportHome& home() { return h_; }

  // The files after a plain run from the kept state.
  Files Uninterrupted();
  // The current state becomes the one put back.
  void Keep();
  void Restore();
  // Runs /IMPORT headless with the tests' clock, under `prefix` (strace, ulimit) when given; its
  // standard error tells what it found and did.
  RunResult Import(const std::string& prefix = "", const std::string& switches = "") const;
  // Every file of the home but the screen log, by name below the home.
  Files Snapshot() const;
  // How often the program itself makes the system call in a plain run.
  int CountCalls(const std::string& syscall);

 private:
  ImportHome h_;
};

// Kill points: all of a rare call, else the first few, some in between and the last few.
std::vector<int> Points(int count);

// A home whose state is kept beside it and put back before each run.
struct KeptHome {
  ImportHome h;
  // Runs /IMPORT of the inbox's packets headless with the tests' clock, under `prefix`.
  RunResult Import(const std::string& prefix = "") const;
  void Keep() const;
  void Restore() const;
  // Every file of the home but the screen and run logs.
  Files Snapshot() const;
  // The calls of a plain run from the kept state, as strace shows them with their paths.
  std::vector<std::string> Calls(const std::string& syscalls) const;
};

// The strace prefix that stops a run at the call on line `at` of its calls.
std::string KilledAtLine(const std::vector<std::string>& calls, size_t at);

}  // namespace brax::test
