// ImageMagick's process-wide set-up: once on first use, undone at exit.
#pragma once

// Sets MagickCore up the first time (no client path, no signal handlers) and
// registers its release at exit, after the Photoshop cache. Thread-safe.
void EnsureMagickCore();
