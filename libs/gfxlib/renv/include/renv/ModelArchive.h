// The archive of the Real-ESRGAN networks, "models.dat" in the application's
// data folder: a packed data file whose entries are named by the model
// files' bare names, the model name followed by ".param" (the network
// description) or ".bin" (the weights).
//
// The data folder is the first of these that holds a "models.dat": the
// folder named by the environment variable AMPLIORA_DATA_DIR; the folder
// "data" beside the running executable (a build tree); the folder
// "share/ampliora/data" of the installation prefix (the executable's folder's
// parent).
#pragma once

#include <string>

// The name of AI model index: 0 "realesrgan-x4plus", 1 "ultrasharp", 2
// "ultramix_balanced"; indexes below 0 count as 0, above 2 as 2.
const char* GetRealEsrganModelName(int index);

// The full path of the model archive; empty when no candidate folder holds one.
std::string FindModelArchive();

// Whether the archive at path is readable and holds both files of model index,
// neither of them empty.
bool ModelArchiveHasModel(const std::string& path, int index);
