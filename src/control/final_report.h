// The run log line and the closing screen of a run that could not do its job.
#pragma once

#include <string>
#include <string_view>

#include "control/context.h"
#include "platform/host.h"

namespace brax {

// Appends the run log line, shows the final message on the closing screen, sounds the alert and
// waits up to 10 seconds for a key. Does nothing when there is no final message.
void FinalReport(Context& ctx);

// Appends a line of `text` to the run log in the same form, without the closing screen.
void AppendRunLogNote(Context& ctx, std::string_view text);
// Makes the final message say that the packet could not be stored and why. A run with several
// such packets logs each: an earlier one goes to the run log when a later one replaces it.
// `reason` says why an unpack failed.
void ReportPacketNotStored(Context& ctx, std::string_view packet_name, PacketFault fault,
                           std::string_view file_name, std::string_view reason = {});

// "MM-DD-YYYY HH:MM:SS NAME---- message" with CR LF; the name cut or filled to 8 characters.
std::string RunLogLine(const DateTime& when, std::string_view bbs_name,
                       std::string_view final_message);

}  // namespace brax
