// The import of one unpacked packet's messages into the message base, and its list screen.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "control/context.h"

namespace brax {

// What the import keeps from one packet to the next within a run.
struct ImportRun {
  int32_t total = 0;          // messages stored since the run began
  int32_t personal = 0;       // of them, those added to the personal index
  std::set<int> conferences;  // conferences that got messages, since intake last cleared it
  // Messages not stored, by reason, and stored ones of conferences without a name; since intake
  // last cleared them.
  struct {
    int32_t invalid = 0;       // index records that lead to no whole, valid message
    int32_t read = 0;          // carrying the read mark, without /READ
    int32_t one_block = 0;     // a header without text
    int32_t not_imported = 0;  // in conferences set not to be imported
    int32_t unlisted = 0;      // stored, in conferences no control file lists
  } passed;
};

// The conference of a packet index file's name part: its leading digits; -1 when the file is
// not a conference index ("0.NDX", "PERSONAL.NDX", a number outside the conference range).
int ConferenceOfIndexName(const std::string& name_part);

void DrawListScreen(Context& ctx);
// The messages stored in the run so far, on the list screen (blank before the first).
void ShowRunTotal(Context& ctx, int32_t total);
// Imports with a run record of its own (the total starts at 0).
void ImportPacketMessages(Context& ctx);
void ImportPacketMessages(Context& ctx, ImportRun& run);
// The base files the import of the unpacked packet may make: the message file, the import log,
// the personal index and the index of each conference the packet's index files name.
std::vector<std::string> BaseFilesTheImportMayMake(Context& ctx);

}  // namespace brax
