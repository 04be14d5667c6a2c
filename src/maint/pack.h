// Pack mode: rewrites a message base without the messages that are to go.
#pragma once

#include <string>
#include <vector>

#include "control/context.h"
#include "import/message_base.h"
#include "packet/qwk.h"
#include "platform/held_files.h"

namespace brax {

void PackBase(Context& ctx);

// "007.NDX": the conference number with zeros in front up to three digits below 100.
std::string ConferenceIndexName(int conference);

struct PackDecision {
  bool stays = false;
  bool personal = false;  // addressed to one of the user's names
};
// Judges one message by its flag, its addressee, its read mark and its import date against the
// conference record, or the personal record for a personal message. `names` are upper case and
// 25 characters long.
PackDecision DecidePackMessage(const MessageHeader& header, const ConferenceRecord& conference,
                               const ConferenceRecord& personal,
                               const std::vector<std::string>& names, int16_t today,
                               const SharedState& state);

// Room for the old and the new copy side by side decides whether the base is packed.
enum class PackSpace { kPack, kNone, kTooLittle };
PackSpace PackSpaceFor(int64_t base_size, int64_t base_total, int64_t free_space);

// Completes a pack that was stopped after its new base was ready (its journal "PACK.$$$" is in
// the base directory), or drops what a pack stopped earlier left beside the base. With
// `replaced`, the old files it replaces or deletes are kept open there.
enum class StoppedPack { kNone, kCompleted, kDropped, kFailed };
StoppedPack FinishInterruptedPack(const std::string& base_dir, HeldFiles* replaced = nullptr);

// Every run that touches a base first finishes or drops a stopped pack of it, as the next pack
// would, and says so on standard error. False when a step failed: the journal stays, and nothing
// may change the base before a later run completes it.
bool CompleteStoppedPack(Context& ctx, const std::string& base_dir);

}  // namespace brax
