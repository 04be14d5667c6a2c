// Names read from files (packets, folder lists) that are used to name files on this side.
#pragma once

#include <string_view>

namespace brax {

// True for a bare file name: not empty, not only dots, no longer than a directory entry may be,
// and free of path separators, a drive colon, "..", wildcards and control characters. Anything
// else must not name a file.
bool IsPlainFileName(std::string_view name);

// True for a name DOS takes for a device whatever its extension (CON, NUL.TXT, LPT1): the
// reader could never open such a file. Compared without regard to case.
bool IsDeviceName(std::string_view name);

// True for a work file's name (*.$$$): the import stages the files it puts in place under such
// names beside them, so a packet's file must never take one.
bool IsWorkFileName(std::string_view name);

// True for a name a packet must never bring into the reader's directories: a file the reader or
// this program keeps there (the reader's configuration file `config_name` among them), a work
// file (*.$$$), a device, or a program or script. Compared without regard to case.
bool IsReservedFileName(std::string_view name, std::string_view config_name);

}  // namespace brax
