// Every test of this program sees the built-in kinds in the registry, as the
// application does once it has installed them at start-up.
#pragma once

#include "builtin/BuiltInGfxFilters.h"

#include <gtest/gtest.h>

namespace builtintest
{

class BuiltInKinds : public ::testing::Environment
{
public:
    void SetUp() override { InstallBuiltInGfxFilters(); }
};

inline ::testing::Environment* const kBuiltInKinds = ::testing::AddGlobalTestEnvironment(new BuiltInKinds);

} // namespace builtintest
