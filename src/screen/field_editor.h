// One-line field editor on the screen.
#pragma once

#include <string>

#include "control/context.h"

namespace brax {

// text is the field's cells, one per column; used_length counts up to the last non-blank;
// exit_code is the leaving key.
struct EditResult {
  std::string text;
  int used_length = 0;
  int exit_code = 0;
  int cursor_column = 0;
};

// type_over of -1 arms type-over; it is zero on return.
EditResult EditLine(Context& ctx, std::string text, bool upper_case, int exit_attr, int edit_attr,
                    int row, int first_column, int cursor_column, int16_t& type_over);
EditResult EditField(Context& ctx, std::string text, bool upper_case, int exit_attr,
                     int edit_attr, int row, int first_column);

}  // namespace brax
