// The packet's new-files list and its read bitmap.
#pragma once

#include "control/context.h"

namespace brax {

void MergeNewFilesList(Context& ctx);
// Loads the bitmap behind the "QMK" trailer of the packet file into ctx.read_bitmap.
void LoadReadBitmap(Context& ctx);
// Whether message `sequence` (1-based) carries the read mark in the loaded bitmap.
bool BitmapReadMark(const Context& ctx, int32_t sequence);

}  // namespace brax
