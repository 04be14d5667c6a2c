// A journal a stopped import left: finished when its packet was complete (the renames and the
// disposal done again where needed), undone otherwise (files cut back to what they were, the
// unpacked files removed). Recovery never touches a byte the stopped run did not write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "control/context.h"
#include "platform/file_state.h"

namespace brax {

// Before anything else changes the reader's files: a journal left by a stopped import is finished
// or undone, so an import then takes the packet afresh. False, with the final message set, when
// the journal is damaged or cannot be read, or its recovery could not complete: it stays, and
// nothing may change the base until the user has looked at it.
bool RecoverInterruptedImport(Context& ctx);

// What the journal holds, and what of it is still on the disk, as lines of text for the user;
// false when it is damaged or cannot be read (the text says where).
bool DescribeImportJournal(const std::string& path, std::string* text);

// Drops the journal at the user's word. What the stopped import made in the work directory goes
// by the checks a recovery makes; nothing else is touched. `text` says what the journal held and
// what stays for the user to check. kDosOk, or the status of removing the journal.
int DropImportJournal(const std::string& path, std::string* text);

namespace journal {

// The steps the running import shares with a recovery. Each gives the first file that could not
// be put right, or an empty string.
// Puts staged files in place by renames (staged name, target) and flushes their directories.
std::string PutStagedInPlace(const std::vector<std::pair<std::string, std::string>>& staged);
// Removes what the unpack made in the work directory, newest first.
std::string RemoveUnpackedEntries(const std::string& work_dir,
                                  const std::vector<TreeEntry>& entries);
// Undoes everything the journal at `path` records and drops it. False when it is damaged or
// cannot be read (`failed` empty), or when a file could not be put back (`failed` names it).
bool UndoJournalFile(const std::string& path, std::string* failed);
// Drops the journal, flushed, once its work is done.
int RemoveJournal(const std::string& path);

}  // namespace journal
}  // namespace brax
