// The message base files: conference records of "DATABASE.DAT" and index records.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "control/context.h"
#include "platform/dos_file.h"

namespace brax {

constexpr int kConferenceRecordSize = 10;
constexpr int kPersonalRecord = 1;

struct ConferenceRecord {
  std::array<uint8_t, kConferenceRecordSize> bytes{};

  bool OptionBit(int n) const;
  void SetOptionBit(int n, bool on);
  int16_t SettingWord() const;
  int16_t KeepDays() const;
  void SetKeepDays(int16_t days);
  int32_t NewCount() const;
  void SetNewCount(int32_t count);
};

// Values of records the program creates.
ConferenceRecord NewPersonalRecord();
ConferenceRecord NewConferenceRecord(int16_t max_days);

// Record n (1-based) of an open conference settings file; false when it is not all there.
bool ReadConferenceRecord(DosFile& file, int32_t n, ConferenceRecord& record);
int WriteConferenceRecord(DosFile& file, int32_t n, const ConferenceRecord& record);

// Creates or extends "DATABASE.DAT" so it holds records up to conference `highest`.
void EnsureConferenceRecords(Context& ctx, int highest);

// "DATABASE.DAT" in the settings directory, or its staged copy while a packet is imported.
std::string DatabasePath(const Context& ctx);

}  // namespace brax
