// The shared tile generator: installing replaces and deletes the one before,
// deleting leaves none and may be repeated.
#include "korvel/ExternalTileGenerator.h"

#include <gtest/gtest.h>

namespace
{

class CountedGenerator : public ExternalTileGenerator
{
public:
    explicit CountedGenerator(int& deleted) : m_deleted(deleted) {}
    ~CountedGenerator() override { ++m_deleted; }

private:
    int& m_deleted;
};

} // namespace

TEST(ExternalTileGenerator, SharedGeneratorIsReplacedAndDeleted)
{
    int first = 0, second = 0;
    EXPECT_FALSE(HasExternalTileGenerator());
    InstallExternalTileGenerator(new CountedGenerator(first));
    EXPECT_TRUE(HasExternalTileGenerator());
    InstallExternalTileGenerator(new CountedGenerator(second));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    DeleteExternalTileGenerator();
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(HasExternalTileGenerator());
    DeleteExternalTileGenerator();
    EXPECT_EQ(second, 1);
}
