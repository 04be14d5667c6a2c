#include "maint/pack_list.h"

#include <algorithm>

#include "screen/toolkit.h"

namespace brax {

void PackList::Add(const MessageHeader& header, int attr) {
  Line& line = ring_[pending_ % kRows];
  line.header = header;
  line.attr = attr;
  ++pending_;
}

void PackList::Draw(Context& ctx) {
  if (pending_ == 0) return;
  // Lines that fit below the last one written go there; the rest scroll the rows up.
  const int scroll = pending_ - std::min(pending_, kBottom - row_);
  if (scroll > 0) ScrollUp(ctx, kTop, 6, kBottom, 75, std::min(scroll, kRows));
  // Line i of the batch lands on row first + i.
  const int first = row_ + 1 - scroll;
  row_ = std::min(row_ + pending_, kBottom);
  for (int i = std::max(pending_ - kRows, 0); i < pending_; ++i) {
    const Line& line = ring_[i % kRows];
    PutText(ctx, line.header.FieldView(kHdrTo, 20), first + i, 7, line.attr);
    PutText(ctx, line.header.FieldView(kHdrFrom, 20), first + i, 29, line.attr);
    PutText(ctx, line.header.FieldView(kHdrSubject, 25), first + i, 51, line.attr);
  }
  pending_ = 0;
}

}  // namespace brax
