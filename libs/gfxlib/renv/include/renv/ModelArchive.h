// The model archive "models.dat": a packed data file whose entries are the
// networks' files by their bare names, "<model>.param" (description) and
// "<model>.bin" (weights).
//
// It lies in the application's data folder, the first of:
//   - the folder AMPLIORA_DATA_DIR names, when that variable is set (then
//     only there);
//   - "data" beside the executable (a build tree);
//   - "../share/ampliora/data" from the executable's folder (an installation
//     moved as a whole);
//   - the installation prefix's "share/ampliora/data".
// The runner accepts only a data folder whose path ends in "data".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The places FindModelArchive looks, in its order.
std::vector<std::string> ModelArchiveCandidates();

// The full path of the first models.dat found; empty when there is none.
std::string FindModelArchive();

struct ModelFiles
{
    std::vector<char> param;
    std::vector<uint8_t> weights;
};

// Reads the model's two entries from the archive at archivePath. False with a
// message naming the archive and what is wrong: it cannot be opened, it is
// cut or damaged, or the model's entries are missing or empty.
bool ReadModelFiles(const std::string& archivePath, const std::string& model, ModelFiles& files,
                    std::string* error);

// Whether the archive exists and holds both files of the model of that index
// (the model name table of the runner); false with the reason otherwise.
bool CheckRealEsrganModel(int modelIndex, std::string* error = nullptr);
