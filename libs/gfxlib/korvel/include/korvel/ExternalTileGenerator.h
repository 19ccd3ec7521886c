// The AI chain's shared tile generator, as far as its users outside the chain
// see it.
#pragma once

// Deletes the shared tile generator (stopping its threads and dropping its
// cached tiles); nothing when there is none. Called before a save run and
// whenever the current source image changes.
void DeleteExternalTileGenerator();
