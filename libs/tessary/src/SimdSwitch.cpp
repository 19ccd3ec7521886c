// The vector-path switch: environment default, atomic override.
#include "tessary/SimdSwitch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Decides whether vector paths run. The environment is read once, on first use of State: an unset
// variable or "0" enables them, any other value disables them. SetSimdEnabled overrides that
// later.
bool FromEnvironment()
{
    const char* value = std::getenv("AMPLIORA_NOVECTOR");
    return value == nullptr || std::strcmp(value, "0") == 0;
}

std::atomic<int>& State()
{
    static std::atomic<int> state{FromEnvironment() ? 1 : 0};
    return state;
}

} // namespace

bool SimdEnabled()
{
    return State().load(std::memory_order_relaxed) != 0;
}

void SetSimdEnabled(bool enabled)
{
    State().store(enabled ? 1 : 0, std::memory_order_relaxed);
}
