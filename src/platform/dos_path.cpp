/*
 * Turns DOS-style names into host paths and lists directories as DOS would show them. A drive
 * letter maps to the directory named by an environment variable BRAXMOOR_DRIVE_ plus the letter.
 * Each path component is matched to an existing entry without regard to case: the exact spelling
 * wins, and otherwise the smallest matching name by byte order. ForEachName reads one directory
 * through that mapping. ForEachMatch adds wildcard matching and DOS attributes derived from the
 * host's mode bits, and FindFiles, FileExists and the size and read-only queries build on it.
 * NameIndex keeps one directory's names so that many look-ups can follow a single List.
 */
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/dos_file.h"
#include "platform/host.h"

namespace brax {

namespace {

// The cast to unsigned char keeps bytes of 0x80 and above valid for toupper; folding follows the
// current C locale.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool HasDrive(std::string_view name) {
  // Any letter followed by a colon counts as a drive, lower case included; DriveVariable
  // upper-cases it.
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

// The name of an existing entry of `dir` equal to `component` without regard to case; the
// component itself when there is none.
std::string MatchComponent(const std::string& dir, const std::string& component) {
  // "." and ".." pass through unchanged, and the host resolves them.
  if (component == "." || component == "..") return component;
  std::string probe = dir.empty() ? component : dir + "/" + component;
  struct stat st;
  // An entry spelled exactly as given wins even when other spellings exist. lstat means a dangling
  // link still counts.
  if (lstat(probe.c_str(), &st) == 0) return component;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return component;
  std::string found = component;
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    // Among entries that differ only in case, the smallest byte string is taken, so the choice
    // does not depend on directory order. Example: with "Readme" and "README" present, a request
    // for "readme" gets "README", since 'E' sorts before 'e'.
    if (EqualNoCase(n, component) && (best.empty() || n < best)) best = std::string(n);
  }
  closedir(d);
  // With no match at all, the component keeps the spelling given, so a new file is created with
  // that spelling.
  if (!best.empty()) found = best;
  return found;
}

}  // namespace

namespace {

std::string DriveVariable(char drive) { return std::string("BRAXMOOR_DRIVE_") + Upper(drive); }

}  // namespace

std::string UnmappedDriveVariable(std::string_view dos_name) {
  if (!HasDrive(dos_name)) return std::string();
  const std::string var = DriveVariable(dos_name[0]);
  auto mapped = GetEnvironment(var.c_str());
  // Returns the variable's name only when the name has a drive whose variable is unset or empty;
  // otherwise it returns an empty string.
  return mapped && !mapped->empty() ? std::string() : var;
}

std::string HostPath(std::string_view dos_name) {
  std::string root;
  std::string_view rest = dos_name;
  if (HasDrive(dos_name)) {
    const std::string var = DriveVariable(dos_name[0]);
    auto mapped = GetEnvironment(var.c_str());
    // A drive with no mapping yields an empty string, which callers here treat as a name that
    // cannot be used.
    if (!mapped || mapped->empty()) return std::string();
    root = *mapped;
    rest = dos_name.substr(2);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  }
  // Without a drive, a leading separator roots the path at "/". With a drive, the rest always lies
  // below the mapped root, with or without a leading separator.
  bool absolute = !rest.empty() && IsPathSeparator(rest[0]);
  const std::string start = root.empty() && absolute ? std::string("/") : root;
  std::vector<std::string_view> components;
  size_t i = 0;
  // A trailing separator is remembered, so "DIR\" maps to a path ending in "/".
  bool trailing = !rest.empty() && IsPathSeparator(rest.back());
  // Example: with the C drive mapped to "/srv/c/" and the name "C:\GAMES\X.DAT", the root becomes
  // "/srv/c" and the components are GAMES and X.DAT.
  while (i < rest.size()) {
    while (i < rest.size() && IsPathSeparator(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !IsPathSeparator(rest[j])) ++j;
    // Doubled separators would give empty components; they are dropped.
    if (j > i) components.push_back(rest.substr(i, j - i));
    i = j;
  }
  auto append = [](std::string& path, std::string_view component) {
    if (path.empty()) {
      path = component;
    } else {
      if (path.back() != '/') path += '/';
      path += component;
    }
  };
  auto joined = [&](size_t count) {
    std::string path = start;
    for (size_t k = 0; k < count; ++k) append(path, components[k]);
    return path;
  };
  // A name whose every component is there as written (the usual case) takes one look-up, and a
  // new file's name two: each component would match itself.
  std::string path = start;
  // A name with no components, such as "C:", maps to `start`, the drive's root.
  size_t resolved = 0;
  struct stat st;
  if (!components.empty()) {
    if (std::string exact = joined(components.size()); lstat(exact.c_str(), &st) == 0) {
      path = std::move(exact);
      resolved = components.size();
    } else if (std::string parent = joined(components.size() - 1);
               components.size() >= 2 && lstat(parent.c_str(), &st) == 0) {
      path = std::move(parent);
      resolved = components.size() - 1;
    }
  }
  // Each component from the first unresolved one on is matched in the directory built so far. One
  // that is not found stays as written, and later ones are then looked up under that path.
  for (size_t k = resolved; k < components.size(); ++k) {
    std::string dir = path;
    // The trailing '/' is stripped so that the probe in MatchComponent does not get "//"; "/"
    // itself is kept.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    append(path, MatchComponent(dir, std::string(components[k])));
  }
  if (trailing && !path.empty() && path.back() != '/') path += "/";
  if (path.empty() && !root.empty()) path = root;
  return path;
}

std::string AbsoluteHostPath(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  if (!host.empty() && host[0] != '/') host = CurrentDirectory() + host;
  return host;
}

std::string DirectoryPart(std::string_view dos_name) {
  size_t pos = dos_name.find_last_of("\\/");
  // The separator stays with the directory: "A:\B\C.TXT" gives "A:\B\", "A:C.TXT" gives "A:", and
  // "C.TXT" gives an empty string.
  if (pos != std::string_view::npos) return std::string(dos_name.substr(0, pos + 1));
  pos = dos_name.find_last_of(':');
  if (pos != std::string_view::npos) return std::string(dos_name.substr(0, pos + 1));
  return std::string();
}

std::string FileNamePart(std::string_view dos_name) {
  return std::string(dos_name.substr(DirectoryPart(dos_name).size()));
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // These two patterns match any name, even one with no dot.
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative glob with backtracking on the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // "NAME.*" also matches "NAME" without an extension, as on DOS.
  if (p + 2 == pattern.size() && pattern[p] == '.' && pattern[p + 1] == '*') return true;
  return p == pattern.size();
}

namespace {

// Calls `take` with the host directory (ending in "/") and every name `dos_dir` holds, "." and
// ".." aside, for as long as it returns true; false when the directory cannot be read.
template <typename Take>
bool ForEachName(std::string_view dos_dir, Take take) {
  // An empty directory name lists the current directory; HostPath of an empty name would be empty,
  // which means unmapped.
  std::string dir = dos_dir.empty() ? std::string(".") : HostPath(dos_dir);
  if (dir.empty()) return false;  // unmapped drive
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  // The "/" is added only after the open, so `take` can join the directory and a name directly.
  if (dir.back() != '/') dir += "/";
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    // `take` returning false stops the scan early.
    if (name != "." && name != ".." && !take(dir, name)) break;
  }
  closedir(d);
  return true;
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = Upper(c);
  return upper;
}

}  // namespace

std::unordered_set<std::string> TakenNamesIn(std::string_view dos_dir) {
  std::unordered_set<std::string> names;
  // Names are upper-cased, so membership tests ignore case, and spellings that differ only in case
  // collapse to one. An unreadable directory gives an empty set.
  ForEachName(dos_dir, [&names](const std::string&, std::string_view name) {
    names.insert(UpperName(name));
    return true;
  });
  return names;
}

void NameIndex::List(std::string_view dos_dir) {
  // Each List replaces the previous contents; `listed_` records whether the directory could be
  // read.
  forms_.clear();
  listed_ = ForEachName(dos_dir, [this](const std::string&, std::string_view name) {
    Add(name);
    return true;
  });
}

// Every spelling is kept under its upper-case key, so "Readme" and "README" both stay.
void NameIndex::Add(std::string_view name) { forms_[UpperName(name)].emplace_back(name); }

std::string NameIndex::Resolve(std::string_view name) const {
  // Before a successful List, names pass through unchanged. After it, a name with no entry in any
  // case gives an empty string.
  if (!listed_) return std::string(name);
  const auto found = forms_.find(UpperName(name));
  if (found == forms_.end()) return std::string();
  const std::vector<std::string>& forms = found->second;
  if (std::find(forms.begin(), forms.end(), name) != forms.end()) return std::string(name);
  // The choice MatchComponent makes when the name is not there as written.
  return *std::min_element(forms.begin(), forms.end());
}

namespace {

// Calls `take` with each entry that matches the spec and the mask, in the directory's own order,
// for as long as it returns true.
template <typename Take>
void ForEachMatch(std::string_view dos_spec, uint8_t attr_mask, Take take) {
  const std::string pattern = FileNamePart(dos_spec);
  // A spec ending in a separator or a drive colon has no pattern and matches nothing.
  if (pattern.empty()) return;
  ForEachName(DirectoryPart(dos_spec), [&](const std::string& base, std::string_view n) {
    if (!WildcardMatch(pattern, n)) return true;
    struct stat st;
    // stat follows links, so a link is described by its target; a dangling link is skipped.
    if (stat((base + std::string(n)).c_str(), &st) != 0) return true;
    DirEntry entry;
    entry.name = std::string(n);
    entry.size = static_cast<int64_t>(st.st_size);
    if (S_ISDIR(st.st_mode)) entry.attr |= kAttrDirectory;
    if (n[0] == '.') entry.attr |= kAttrHidden;
    if ((st.st_mode & S_IWUSR) == 0 && !S_ISDIR(st.st_mode)) entry.attr |= kAttrReadOnly;
    // Anything that is neither a directory nor a regular file (a pipe, a socket or a device)
    // counts as a system entry.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) entry.attr |= kAttrSystem;
    if (!S_ISDIR(st.st_mode)) entry.attr |= kAttrArchive;
    // Directory, hidden and system entries need their bit in the mask, while read-only and archive
    // bits never filter. A hidden directory therefore needs both the directory and the hidden bit.
    if ((entry.attr & kAttrDirectory) && !(attr_mask & kAttrDirectory)) return true;
    if ((entry.attr & kAttrHidden) && !(attr_mask & kAttrHidden)) return true;
    if ((entry.attr & kAttrSystem) && !(attr_mask & kAttrSystem)) return true;
    DosStampFromTime(static_cast<int64_t>(st.st_mtime), &entry.date, &entry.time);
    return take(std::move(entry));
  });
}

}  // namespace

std::vector<DirEntry> FindFiles(std::string_view dos_spec, uint8_t attr_mask) {
  std::vector<DirEntry> out;
  ForEachMatch(dos_spec, attr_mask, [&out](DirEntry&& entry) {
    out.push_back(std::move(entry));
    return true;
  });
  // The sort ignores case, and ties are broken by the exact bytes, so the order does not depend on
  // the directory's own order.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    std::string ua = a.name, ub = b.name;
    for (char& c : ua) c = Upper(c);
    for (char& c : ub) c = Upper(c);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return out;
}

bool FileExists(std::string_view dos_spec, uint8_t attr_mask) {
  if (dos_spec.find_first_of("*?") == std::string_view::npos) {
    // A plain name: one stat instead of a directory scan.
    std::string host = HostPath(dos_spec);
    if (host.empty()) return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return false;
    // A directory is found only when the mask includes directories; its hidden and system bits are
    // not checked on this path.
    if (S_ISDIR(st.st_mode)) return (attr_mask & kAttrDirectory) != 0;
    // The name is taken from the host path, whose separators are '/'.
    std::string name = FileNamePart(host);
    if (!name.empty() && name[0] == '.' && !(attr_mask & kAttrHidden)) return false;
    if (!S_ISREG(st.st_mode) && !(attr_mask & kAttrSystem)) return false;
    return true;
  }
  // A pattern: the first match answers, unsorted, without a look at the rest.
  bool found = false;
  ForEachMatch(dos_spec, attr_mask, [&found](DirEntry&&) {
    found = true;
    // Returning false ends the scan at the first match.
    return false;
  });
  return found;
}

bool IsReadOnlyFile(std::string_view dos_spec) {
  // With a wildcard spec, the first match in sorted order decides.
  const std::vector<DirEntry> existing = FindFiles(dos_spec, kAttrAnyFile);
  return !existing.empty() && (existing.front().attr & kAttrReadOnly) != 0;
}

bool DirectoryExists(std::string_view dos_name) {
  std::string host = HostPath(dos_name);
  if (host.empty()) return false;
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(std::string_view dos_spec) {
  if (dos_spec.find_first_of("*?") == std::string_view::npos) {
    std::string host = HostPath(dos_spec);
    struct stat st;
    // -1 for an unmapped drive, a missing entry or a directory.
    if (host.empty() || stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
  }
  auto found = FindFiles(dos_spec, kAttrAnyFile);
  // A pattern gives the size of the first match in sorted order, or -1 when nothing matches.
  return found.empty() ? -1 : found.front().size;
}

}  // namespace brax
