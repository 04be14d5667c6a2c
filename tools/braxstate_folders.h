// braxstate folder: lists a folder list FOLDERS.DAT and adds folders to it, so that /FOLDERS can
// be tried without the reader.
#pragma once

#include <string>

namespace braxstate {

// Prints each folder of the list: its number, file name field, description and folder file.
// Returns the exit status (1, with the reason on standard error, when it is not a folder list).
int ListFolders(const std::string& list_path);

// Appends folder NAME (the folder file NAME.FOL beside the list) with the description TITLE,
// making the list when it is missing and an empty folder file when there is none.
int AddFolder(const std::string& list_path, const std::string& name, const std::string& title);

}  // namespace braxstate
