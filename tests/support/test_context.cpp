/*
 * Builds a fresh context for unit tests; members initialize in declaration order, so the console
 * and memory pool already exist when the context takes references to them.
 */
#include "support/test_context.h"

namespace brax::test {

TestContext::TestContext(const std::string& keys, const std::string& screen_log,
                         std::optional<uint64_t> memory_ceiling)
    : console(OpenScriptedConsole(keys, screen_log)),
      memory(memory_ceiling),
      ctx(*console, memory) {}

}  // namespace brax::test
