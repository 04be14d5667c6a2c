// A fresh program context on a headless console, for unit tests.
#pragma once

#include <memory>
#include <string>

#include "control/context.h"
#include "platform/console.h"
#include "platform/memory_pool.h"

namespace brax::test {

struct TestContext {
  // `keys` in the key script syntax; `screen_log` empty for none.
  explicit TestContext(const std::string& keys = "", const std::string& screen_log = "",
                       std::optional<uint64_t> memory_ceiling = std::nullopt);
  std::unique_ptr<Console> console;
  MemoryPool memory;
  Context ctx;
};

}  // namespace brax::test
