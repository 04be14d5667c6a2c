// The list of the pack's screen: a line a message (To, From and Subject in the colour of what
// became of it) in rows 9-22, scrolling up. Lines are collected and drawn in batches: only those
// that stay visible are written and the rows scroll once a batch, which leaves the screen as
// drawing each line on its own does, at a fraction of the cost.
#pragma once

#include <array>

#include "control/context.h"
#include "packet/qwk.h"

namespace brax {

class PackList {
 public:
  static constexpr int kTop = 9;
  static constexpr int kBottom = 22;
  static constexpr int kRows = kBottom - kTop + 1;
  static constexpr int kBatch = 256;

  void Add(const MessageHeader& header, int attr);
  bool full() const { return pending_ >= kBatch; }
  // Draws the lines added since the last time.
  void Draw(Context& ctx);

 private:
  struct Line {
    MessageHeader header;
    int attr = 0;
  };
  // Line i of the batch is kept in ring_[i % kRows]: the last kRows of a batch are all drawn.
  std::array<Line, kRows> ring_{};
  int pending_ = 0;
  int row_ = kTop - 1;  // the last row written
};

}  // namespace brax
