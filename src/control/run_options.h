// The switches of the command line, read-only after start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brax {

struct RunOptions {
  std::string import_spec;
  std::string pack_name;
  std::string fax_text;
  std::string phone_text;
  int16_t age_limit = 0;
  bool kill_packets = false;
  bool folders = false;
  bool setup = false;
  bool read_all = false;
  bool batch = false;
  int16_t max_days = 7;
  int16_t min_size = 0;
  bool import_mode = false;
  // Further words after the /IMPORT value, up to the next switch: the other names of a pattern
  // the shell expanded. Start-up keeps those that name existing files.
  std::vector<std::string> more_packets;
  // Switch values not taken as typed (missing, not a number, out of range), one line each.
  std::vector<std::string> value_notes;
  std::string rest;  // what is left on the command line once every switch is taken
};

}  // namespace brax
