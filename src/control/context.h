// The program-wide records of one run, created by main and passed by reference.
#pragma once

#include <string>
#include <string_view>

#include "control/message_text.h"
#include "control/run_options.h"
#include "control/run_report.h"
#include "control/shared_state.h"
#include "packet/conference_tables.h"
#include "packet/current_packet.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/memory_pool.h"

namespace brax {

struct Context {
  explicit Context(Console& console_in, MemoryPool& memory_in)
      : console(console_in), memory(memory_in) {}

  Console& console;
  MemoryPool& memory;
  SharedState state;
  RunOptions options;
  MessageTexts texts;
  std::string product_title;
  std::string final_message;  // set by a mode that could not do its job
  RunReport report;           // problems and summary, printed at exit
  bool packet_failure_reported = false;  // the final message names a packet not stored
  CurrentPacket packet;
  ConferenceTables conferences;
  // Control files left open by the control file readers (API integers 307 and 308 name them).
  DosFile base_list_file;
  DosFile packet_control_file;
  // The packet's read bitmap while one packet is imported (API integers 180 and 181 describe it).
  MemoryBlock read_bitmap;

  TextBuffer& screen() { return console.screen(); }
  bool colour() const { return state.switches[4] != 0; }
  // Colour attribute on a colour display, monochrome one otherwise.
  int ColourOr(int colour_attr, int mono_attr) const { return colour() ? colour_attr : mono_attr; }
  std::string Msg(int n, std::string_view optional_text = {}) const {
    return MessageText(texts, state, n, optional_text);
  }
};

}  // namespace brax
