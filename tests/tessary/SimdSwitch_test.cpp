#include "tessary/SimdSwitch.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

// CTest runs every case in its own process, so the environment is read here
// for the first time.
TEST(SimdSwitchTest, EnvironmentTurnsVectorsOff)
{
    amtest::ScopedEnv off("AMPLIORA_NOVECTOR", "1");
    EXPECT_FALSE(SimdEnabled());
    SetSimdEnabled(true);
    EXPECT_TRUE(SimdEnabled());
}

TEST(SimdSwitchTest, ZeroKeepsThemOn)
{
    amtest::ScopedEnv on("AMPLIORA_NOVECTOR", "0");
    EXPECT_TRUE(SimdEnabled());
    SetSimdEnabled(false);
    EXPECT_FALSE(SimdEnabled());
}
