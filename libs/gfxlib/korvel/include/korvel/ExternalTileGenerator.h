// The AI chain's shared tile generator, as far as its users outside the
// chain see it: one process-wide object that keeps the enlarged tiles of
// previews, made by the chain's tile filter and deleted before every save
// run (a save never reuses preview tiles) and whenever the current source
// image changes. The shared pointer is guarded by "TileGenCreateLock".
#pragma once

class ExternalTileGenerator
{
public:
    virtual ~ExternalTileGenerator() = default;
};

// Makes generator (owned from now on) the shared one, deleting the one before.
void InstallExternalTileGenerator(ExternalTileGenerator* generator);
// Whether a shared generator exists.
bool HasExternalTileGenerator();
// Deletes the shared generator (stopping its threads and dropping its cached
// tiles); nothing when there is none.
void DeleteExternalTileGenerator();
