#include "setup/setup.h"

#include <algorithm>
#include <array>
#include <string>

#include "control/text.h"
#include "import/conference_label.h"
#include "import/message_base.h"
#include "packet/control_file.h"
#include "platform/dos_path.h"
#include "screen/field_editor.h"
#include "screen/text_viewer.h"
#include "screen/toolkit.h"

namespace brax {

namespace {

// Page lines sit on screen rows 6 to 19.
constexpr int kWindowLines = 14;
constexpr int kFirstRow = 6;
constexpr int kFieldCount = 5;
// Fields 0 to 2 are option bits, field 3 the keep-days number, field 4 the new count.
constexpr std::array<int, kFieldCount> kFieldColumn = {30, 41, 52, 65, 71};
constexpr int kKeepDaysWidth = 4;
constexpr int kCountWidth = 8;
constexpr int kLabelColumn = 4;
constexpr int kLabelWidth = 18;
constexpr int kFieldEditAttr = 0x70;

// One shown line; a conference of -1 marks the personal record.
struct PageLine {
  int32_t record_number = 0;
  int conference = 0;
  ConferenceRecord record;
};

class ConferenceSettingsEditor {
 public:
  explicit ConferenceSettingsEditor(Context& ctx) : ctx_(ctx) {
    const auto& tables = ctx.conferences;
    const int listed = static_cast<int>(tables.sorted.size());
    // N is clamped to the sorted table's size so that DrawPage never reads past it; for example, 5
    // sorted entries with a last index of 9 give N = 5.
    conference_count_ = std::clamp(tables.sorted_last_index + 1, 0, listed);
  }

  void Run() {
    const SavedRect saved_screen = SaveRect(ctx_, 1, 1, 25, 80);
    ClearScreen(ctx_);
    ctx_.screen().cursor.visible = false;
    DrawScreen();
    // If the open fails, reads fall back to new records and WriteRecord does nothing.
    file_.Open(DatabasePath(ctx_), FileAccess::kReadWrite);

    for (;;) {
      if (redraw_) DrawPage();
      // A newly drawn page may have fewer lines than the old cursor position.
      if (cursor_ > last_shown_) cursor_ = last_shown_;
      const int key = HandleField();
      last_key_ = key;
      ActOn(key);
      // The page drawn before a scroll is written back before DrawPage reads the new one, so edits
      // survive paging. When drawn_first_line_ is -1 (no page yet, or one set aside by the range
      // dialog), the write-back is skipped.
      if (key == kKeyEsc || first_line_ != drawn_first_line_) {
        redraw_ = true;
        if (drawn_first_line_ != -1) WritePageBack();
      }
      if (key == kKeyEsc) break;
    }

    RestoreRect(ctx_, saved_screen);
    ctx_.console.Changed();
    file_.Close();
  }

 private:
  int Attr(int colour, int mono) const { return ctx_.ColourOr(colour, mono); }

  ConferenceRecord NewRecordFor(int32_t record_number) const {
    return record_number == kPersonalRecord ? NewPersonalRecord()
                                            : NewConferenceRecord(ctx_.options.max_days);
  }

  // A record beyond the end of the file reads as the record the program would create for it.
  ConferenceRecord ReadRecord(int32_t record_number) {
    ConferenceRecord record;
    if (!ReadConferenceRecord(file_, record_number, record)) record = NewRecordFor(record_number);
    return record;
  }

  // Writing past the end first fills the records in between with new conference records, so
  // no conference is ever left with a record of zero bytes.
  void WriteRecord(int32_t record_number, const ConferenceRecord& record) {
    if (!file_.is_open()) return;
    // Records are numbered from 1 and only whole records count; with 3 whole records, writing
    // record 6 first writes records 4 and 5.
    const int64_t whole = file_.Length() / kConferenceRecordSize;
    for (int64_t r = whole + 1; r < record_number; ++r) {
      WriteConferenceRecord(file_, static_cast<int32_t>(r), NewRecordFor(static_cast<int32_t>(r)));
    }
    WriteConferenceRecord(file_, record_number, record);
  }

  void DrawScreen() {
    DrawWindow(ctx_, "", "", 1, 1, 4, 80, 1, Attr(0x1F, 0x70), false);
    PutText(ctx_, ctx_.Msg(17), 2, 3, kKeepAttr);
    PutText(ctx_, ctx_.Msg(18), 3, 3, kKeepAttr);
    PutText(ctx_, ctx_.Msg(16, TrimRight(ctx_.state.strings[kApiBbsName])), 2, 3, kKeepAttr);
    DrawWindow(ctx_, "", "", 21, 1, 25, 80, 1, Attr(0x4E, 0x70), false);
    FillRect(ctx_, 22, 2, 24, 79, Attr(0x4F, 0x70), ' ');
    PutText(ctx_, ctx_.Msg(19), 22, 3, kKeepAttr);
    PutText(ctx_, ctx_.Msg(20), 23, 3, kKeepAttr);
    PutText(ctx_, ctx_.Msg(21), 24, 3, kKeepAttr);
    const std::string keys_line = ctx_.Msg(22);
    PutText(ctx_, keys_line, 22, 43, kKeepAttr);
    for (int n : {23, 24}) {
      const std::string word = ctx_.Msg(n);
      // An empty message is skipped because find("") would match at 0 and overwrite the line's
      // start. A word not found in the key line stays unhighlighted.
      const size_t at = word.empty() ? std::string::npos : keys_line.find(word);
      if (at != std::string::npos) PutText(ctx_, word, 22, 43 + static_cast<int>(at), 0x0F);
    }
    PutText(ctx_, ctx_.Msg(25), 24, 47, kKeepAttr);
  }

  int Row() const { return cursor_ + kFirstRow; }
  PageLine& Current() { return page_[cursor_]; }
  bool IsPersonal(int w) const { return page_[w].conference == -1; }

  // Message 15 or 14, padded so that the longer of the two is always overwritten.
  std::string OptionText(bool set) const {
    const std::string clear_text = ctx_.Msg(14), set_text = ctx_.Msg(15);
    const size_t width = std::max(clear_text.size(), set_text.size());
    return FitText(set ? set_text : clear_text, width);
  }

  int OptionAttr(int w, int field) const {
    // The personal line's field 0 always shows as set, in bright white, and is never edited.
    if (field == 0 && IsPersonal(w)) return 0x0F;
    return page_[w].record.OptionBit(field) ? Attr(0x0B, 0x0F) : Attr(0x03, 0x07);
  }

  void DrawOption(int w, int field, int attr) {
    const bool set = (field == 0 && IsPersonal(w)) || page_[w].record.OptionBit(field);
    PutText(ctx_, OptionText(set), w + kFirstRow, kFieldColumn[field], attr);
  }

  static std::string KeepDaysText(int16_t days) {
    // Zero days shows as a dash in the four-column field.
    return days == 0 ? std::string("   -") : RightAlign(std::to_string(days), kKeepDaysWidth);
  }

  void DrawNumbers(int w) {
    const int attr = Attr(0x0E, 0x07);
    const ConferenceRecord& record = page_[w].record;
    PutText(ctx_, KeepDaysText(record.KeepDays()), w + kFirstRow, kFieldColumn[3], attr);
    PutText(ctx_, RightAlign(std::to_string(record.NewCount()), kCountWidth), w + kFirstRow,
            kFieldColumn[4], attr);
  }

  void DrawLine(int w) {
    const int row = w + kFirstRow;
    PutText(ctx_, FitText(ConferenceLabel(ctx_, page_[w].conference), kLabelWidth), row,
            kLabelColumn, Attr(0x0F, 0x07));
    for (int field = 0; field < 3; ++field) DrawOption(w, field, OptionAttr(w, field));
    DrawNumbers(w);
  }

  // The first line is kept where the last line of the editor can still be shown: a first line
  // up to N keeps its page (a page may then show the last line alone).
  void DrawPage() {
    redraw_ = false;
    if (first_line_ > conference_count_) first_line_ = conference_count_ - kWindowLines;
    // With N below 14 the subtraction goes negative.
    if (first_line_ < 0) first_line_ = 0;
    drawn_first_line_ = first_line_;
    for (int w = 0; w < kWindowLines; ++w) {
      const int c = first_line_ + w;
      // A first line of at most N guarantees that w = 0 is drawn, so last_shown_ always holds a
      // drawn line.
      if (c <= conference_count_) {
        PageLine& line = page_[w];
        if (c == 0) {
          line.conference = -1;
          line.record_number = kPersonalRecord;
        } else {
          line.conference = ctx_.conferences.sorted[c - 1];
          line.record_number = line.conference + 2;
        }
        line.record = ReadRecord(line.record_number);
        DrawLine(w);
        last_shown_ = w;
      } else {
        PutText(ctx_, std::string(kScreenColumns, ' '), w + kFirstRow, 1, 0x07);
      }
    }
    ctx_.console.Changed();
  }

  void WritePageBack() {
    // Only lines drawn on this page are written; blanked rows hold stale PageLines.
    for (int w = 0; w <= last_shown_; ++w) WriteRecord(page_[w].record_number, page_[w].record);
  }

  int HandleField() {
    if (field_ <= 2) return HandleOptionField();
    return HandleNumberField();
  }

  int HandleOptionField() {
    if (field_ == 0 && IsPersonal(cursor_)) {
      // Not edited: passed over in the direction of arrival. Keys that did not arrive by a
      // field or line move count as Right, so no key can bring the editor back here forever.
      const int k = last_key_;
      if (k == kKeyLeft || k == kKeyRight || k == kKeyEnter || k == kKeyDown) return k;
      return kKeyRight;
    }
    DrawOption(cursor_, field_, kFieldEditAttr);
    ctx_.console.Changed();
    const int key = ctx_.console.WaitKey();
    // Any other key leaves the bit alone and goes back to Run for ActOn.
    if (key == kKeySpace) {
      Current().record.SetOptionBit(field_, !Current().record.OptionBit(field_));
    }
    DrawOption(cursor_, field_, OptionAttr(cursor_, field_));
    ctx_.console.Changed();
    return key;
  }

  int HandleNumberField() {
    ConferenceRecord& record = Current().record;
    const bool keep_days = field_ == 3;
    const int width = keep_days ? kKeepDaysWidth : kCountWidth;
    const int32_t value = keep_days ? record.KeepDays() : record.NewCount();
    const std::string offered = FitText(std::to_string(value), width);
    const int normal = Attr(0x0E, 0x07);
    EditResult result =
        EditField(ctx_, offered, false, normal, kFieldEditAttr, Row(), kFieldColumn[field_]);
    // A value wider than its field is offered cut; left untouched it keeps its stored value.
    if (result.text != offered) {
      // The keep-days number is narrowed to 16 bits by the cast.
      const int32_t number = ReadNumber(result.text);
      if (keep_days) {
        record.SetKeepDays(static_cast<int16_t>(number));
      } else {
        record.SetNewCount(number);
      }
    }
    DrawNumbers(cursor_);
    ctx_.console.Changed();
    // The key that ended the edit drives ActOn, so Enter or an arrow also moves the field.
    return result.exit_code;
  }

  void ActOn(int key) {
    switch (key) {
      case kKeyEnter:
        if (field_ < kFieldCount - 1) {
          ++field_;
        } else {
          field_ = 0;
          cursor_ = cursor_ >= last_shown_ ? 0 : cursor_ + 1;
        }
        break;
      case kKeyRight:
        field_ = (field_ + 1) % kFieldCount;
        break;
      case kKeyLeft:
        field_ = (field_ + kFieldCount - 1) % kFieldCount;
        break;
      case kKeyDown:
        cursor_ = cursor_ >= last_shown_ ? 0 : cursor_ + 1;
        break;
      case kKeyUp:
        cursor_ = cursor_ <= 0 ? last_shown_ : cursor_ - 1;
        break;
      case kKeyHome:
        cursor_ = 1;
        break;
      case kKeyEnd:
        cursor_ = last_shown_;
        break;
      case kKeyPgDn:
        // Page keys only move first_line_; DrawPage clamps it on the next pass, after Run has
        // written the old page back.
        first_line_ += kWindowLines;
        break;
      case kKeyPgUp:
        first_line_ -= kWindowLines;
        break;
      case kKeyCtrlPgDn:
        first_line_ += 100;
        break;
      case kKeyCtrlPgUp:
        first_line_ -= 100;
        break;
      case kKeyF1:
        ViewTextFile(ctx_, "BRAXMOOR.HLP", "");
        break;
      case kKeyAltC:
      case kKeyAltZ:
        RangeDialog(key == kKeyAltC);
        break;
      default:
        break;  // Space was handled by its field; other keys do nothing
    }
  }

  // Asks for one bound; false when the asking ends (empty answer or Esc).
  bool AskBound(int row, int16_t& bound) {
    // TrimRight turns a blank five-space answer into an empty one.
    const EditResult answer = EditField(ctx_, "     ", false, 0x70, 0x0F, row, 58);
    const std::string text = TrimRight(answer.text);
    if (answer.exit_code == kKeyEsc || text.empty()) return false;
    bound = static_cast<int16_t>(ReadNumber(text));
    return true;
  }

  void RangeDialog(bool copy) {
    WritePageBack();
    const SavedRect saved_screen = SaveRect(ctx_, 1, 1, 25, 80);
    DrawWindow(ctx_, ctx_.Msg(copy ? 26 : 41), "", 7, 10, 18, 70, 1, 0x70, true);
    if (copy) {
      const std::string label = TrimLeft(ConferenceLabel(ctx_, Current().conference));
      PutText(ctx_, ctx_.Msg(27, label), 9, 12, kKeepAttr);
    }
    PutText(ctx_, ctx_.Msg(28), 12, 12, kKeepAttr);
    PutText(ctx_, ctx_.Msg(29), 14, 12, kKeepAttr);
    // Both bounds start at -1, so ending at the first question, or giving a lower bound above the
    // upper one, changes nothing. The bounds are conference numbers, not line positions.
    int16_t from = -1, to = -1;
    if (AskBound(12, from)) AskBound(14, to);
    if (from >= 0 && to >= 0 && to >= from) {
      PutText(ctx_, ctx_.Msg(30), 16, 12, kKeepAttr);
      ctx_.console.Changed();
      const int answer = ctx_.console.WaitKey();
      if (answer == 'Y' || answer == 'y') {
        // The source is taken once, after WritePageBack, so the current line's unsaved edits are
        // what gets copied.
        const ConferenceRecord source = Current().record;
        // Only listed conferences are visited; the personal record is never changed here.
        for (int i = 0; i < conference_count_; ++i) {
          const int k = ctx_.conferences.sorted[i];
          if (k < from || k > to) continue;
          const int32_t record_number = k + 2;
          ConferenceRecord record = ReadRecord(record_number);
          if (copy) {
            std::copy(source.bytes.begin(), source.bytes.begin() + 6, record.bytes.begin());
          } else {
            record.SetNewCount(0);
          }
          WriteRecord(record_number, record);
        }
        // The shown page is now older than the file, so Run rereads it without writing it back.
        drawn_first_line_ = -1;
        redraw_ = true;
      }
    }
    RestoreRect(ctx_, saved_screen);
    ctx_.console.Changed();
  }

  Context& ctx_;
  DosFile file_;
  int conference_count_ = 0;  // N: the editor has lines 0 to N
  int first_line_ = 0;
  int cursor_ = 0;
  int field_ = 0;
  int last_shown_ = 0;
  // -1 means that no drawn page needs writing back.
  int drawn_first_line_ = -1;
  bool redraw_ = true;
  // HandleOptionField reads this to pass over the personal line in the direction of arrival.
  int last_key_ = 0;
  std::array<PageLine, kWindowLines> page_{};
};

}  // namespace

void RunConferenceSettingsEditor(Context& ctx) {
  // The records are created even in batch mode, which then returns without opening the editor.
  if (!FileExists(DatabasePath(ctx))) EnsureConferenceRecords(ctx, ctx.conferences.highest);
  if (ctx.options.batch) return;
  ConferenceSettingsEditor(ctx).Run();
}

void RunSetupMode(Context& ctx) {
  // When Obtain fails, only the closing and releasing steps below run.
  if (ctx.conferences.Obtain(ctx.memory)) {
    ctx.conferences.Clear();
    ctx.state.integer(kApiTableMemory) = 1;  // stands for the block's segment
    std::string base_dir = ctx.state.strings[kApiBaseDir];
    // A trailing separator is dropped before the directory is checked or made.
    if (!base_dir.empty() && IsPathSeparator(base_dir.back())) base_dir.pop_back();
    if (!base_dir.empty() && !DirectoryExists(base_dir)) MakeDirectory(base_dir);
    LoadBaseConferenceList(ctx);
    RunConferenceSettingsEditor(ctx);
  }
  ctx.base_list_file.Close();
  ctx.state.integer(kApiBaseListFile) = 0;
  ctx.conferences.Release();
  ctx.state.integer(kApiTableMemory) = 0;
}

}  // namespace brax
