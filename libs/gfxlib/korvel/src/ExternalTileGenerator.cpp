// The AI chain's shared tile generator.
#include "korvel/ExternalTileGenerator.h"

void DeleteExternalTileGenerator()
{
    // This build has no AI chain, so no tile generator is ever created.
}
