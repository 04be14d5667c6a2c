// What the fuzz targets share: a per-process reader home in /dev/shm or /tmp, emptied between
// inputs, one input split into several files, and a context on a headless console.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/context.h"
#include "control/message_text.h"
#include "platform/console.h"
#include "platform/memory_pool.h"

// Flushing to disk changes nothing an input can see; without the disk waits a target runs tens
// of times faster. Each target is one translation unit, so this is defined once per binary.
extern "C" int fsync(int) { return 0; }

namespace brax::fuzz {

namespace fs = std::filesystem;

// Separates the files packed into one input.
constexpr std::string_view kSeparator = "\n=====\n";

// Splits the input at the separator into exactly `count` parts (missing ones empty, the last one
// takes the rest).
inline std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t count) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    size_t at = in.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(in.substr(0, at));
    in.remove_prefix(at + kSeparator.size());
  }
  parts.emplace_back(in);
  parts.resize(count);
  return parts;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The BRAXTXT built next to the fuzz binaries, so messages and status characters are the real ones.
inline std::string BuiltBraxtxt() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (exe.parent_path() / "BRAXTXT").string();
}

// A reader home with the given subdirectories, made once per process. Every input starts from
// the same empty directories; Clean removes whatever an input left anywhere below the root.
class FuzzHome {
 public:
  FuzzHome(const char* name, std::initializer_list<const char*> subdirs) {
    // In memory where the host has it: an input creates and removes a few dozen files.
    const char* top = fs::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/";
    std::string pattern = std::string(top) + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    root_ = std::string(mkdtemp(buffer.data())) + "/";
    for (const char* sub : subdirs) subdirs_.push_back(sub);
    Clean();
  }

  ~FuzzHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  FuzzHome(const FuzzHome&) = delete;
  FuzzHome& operator=(const FuzzHome&) = delete;

  const std::string& root() const { return root_; }
  std::string Dir(const char* sub) const { return root_ + sub + "/"; }

  void Clean() const {
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    for (const std::string& sub : subdirs_) fs::create_directories(root_ + sub);
  }

  // Whether anything exists at the top of the root but the subdirectories' first components.
  bool OnlySubdirsAtTop() const {
    for (const auto& entry : fs::directory_iterator(root_)) {
      std::string name = entry.path().filename().string();
      bool known = false;
      for (const std::string& sub : subdirs_) {
        if (sub.substr(0, sub.find('/')) == name) known = true;
      }
      if (!known) return false;
    }
    return true;
  }

 private:
  std::string root_;
  std::vector<std::string> subdirs_;
};

// A context on a headless console with the real message texts loaded.
struct FuzzContext {
  FuzzContext()
      : console(OpenScriptedConsole("", "")), memory(uint64_t{1} << 26), ctx(*console, memory) {
    std::string braxtxt = BuiltBraxtxt();
    if (!braxtxt.empty()) LoadMessageTexts(braxtxt, memory, ctx.texts, ctx.state);
  }
  std::unique_ptr<Console> console;
  MemoryPool memory;
  Context ctx;
};

}  // namespace brax::fuzz
