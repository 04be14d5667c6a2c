#include "control/message_text.h"

#include <cstring>

#include "control/text.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace brax {

namespace {

constexpr int kRecordSize = 80;
constexpr int kTextOffset = 2;
// The image is sized in 16 bits: 819 records of 80 bytes is the most that fits.
constexpr int kMaxRecords = 65535 / kRecordSize;

struct PlaceholderKind {
  const char* tag;
  int low;
  int high;
};

}  // namespace

bool LoadMessageTexts(std::string_view dos_name, MemoryPool& memory, MessageTexts& texts,
                      SharedState& state) {
  // A pipe, socket or device could keep the read waiting for ever: only a regular file opens.
  if (!FileExists(dos_name, kAttrReadOnly | kAttrHidden)) return false;
  DosFile file;
  if (file.Open(dos_name, FileAccess::kRead) != kDosOk) return false;
  int64_t length = file.Length();
  int count =
      static_cast<int>(std::min<int64_t>(length < 0 ? 0 : length / kRecordSize, kMaxRecords));
  MessageTexts loaded;
  if (count > 0) {
    loaded.image = memory.Allocate(static_cast<size_t>(count) * kRecordSize);
    if (!loaded.image) return false;
    uint32_t done = 0;
    file.Read(loaded.image.data(), static_cast<uint32_t>(loaded.image.size()), &done);
  }
  file.Close();
  loaded.count = count;
  texts = std::move(loaded);
  state.integer(kApiMessageCount) = static_cast<int16_t>(count);
  // API integer 2 named the text block's memory; nothing else may read it as the file's value.
  state.integer(2) = 0;
  return true;
}

std::string ExpandPlaceholders(std::string text, const SharedState& state) {
  if (text.empty() || text.find('@') == std::string::npos) return text;
  static constexpr PlaceholderKind kKinds[] = {
      {"@API(", 0, SharedState::kMaxInteger},
      {"@API&(", 0, SharedState::kMaxLong},
      {"@API$(", 0, SharedState::kMaxString},
      {"@SWITCH(", 1, SharedState::kMaxSwitch},
  };
  // A value holding its own placeholder would be expanded without end; a text grown this far is
  // left as it stands.
  const size_t limit = text.size() + kLongestExpansion;
  for (size_t kind = 0; kind < 4; ++kind) {
    const std::string_view tag = kKinds[kind].tag;
    size_t search = 0;
    while (text.size() <= limit) {
      size_t start = text.find(tag, search);
      if (start == std::string::npos) break;
      search = start + 1;
      // The number ends at ")", else at a blank, else at the end; the closing character goes too.
      size_t end = text.find(')', search);
      if (end == std::string::npos) end = text.find(' ', search);
      size_t number_end = end == std::string::npos ? text.size() : end;
      size_t replace_end = end == std::string::npos ? text.size() : end + 1;
      size_t number_start = start + tag.size();
      std::string_view number =
          number_end > number_start
              ? std::string_view(text).substr(number_start, number_end - number_start)
              : std::string_view();
      int32_t index = ReadNumber(number);
      if (index < kKinds[kind].low || index > kKinds[kind].high) continue;
      std::string value;
      switch (kind) {
        case 0:
          value = std::to_string(state.integers[index]);
          break;
        case 1:
          value = std::to_string(state.longs[index]);
          break;
        case 2:
          value = TrimRight(state.strings[index]);
          break;
        default:
          value = std::to_string(state.switches[index]);
          break;
      }
      // The search goes on one character after the tag's start, inside the value as well.
      text.replace(start, replace_end - start, value);
    }
  }
  return text;
}

std::string MessageText(const MessageTexts& texts, const SharedState& state, int n,
                        std::string_view optional_text) {
  if (n < 1 || n > texts.count || !texts.image) return std::string();
  const char* record =
      reinterpret_cast<const char*>(texts.image.data()) + static_cast<size_t>(n - 1) * kRecordSize;
  std::string text = TrimRight(std::string_view(record + kTextOffset, kRecordSize - kTextOffset));
  ReplaceAll(text, "@OPTEXT@", optional_text);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '~'; --i) text[i - 1] = ' ';
  return ExpandPlaceholders(std::move(text), state);
}

}  // namespace brax
