// The runner's argument list, read by a parser of its own (the platform's
// option parser keeps its state for the whole process). Options as a
// command-line program takes them, "i:o:s:t:m:n:g:j:f:O:vxh": a value follows
// its letter directly ("-t100") or as the next argument ("-t 100"); flags may
// be grouped ("-xs4"); "--" ends the options.
#pragma once

#include <string>
#include <vector>

struct RealEsrganOptions
{
    std::string input;       // -i: input file
    std::string output;      // -o: output file
    int scale = 4;           // -s
    std::vector<int> tiles;  // -t: tile size per device, 0 = automatic
    std::string modelFolder; // -m
    std::string modelName;   // -n
    std::vector<int> gpus;   // -g: device indexes; empty = the default device
    int loadThreads = 1;     // -j load:proc,proc,...:save
    std::vector<int> procThreads;
    int saveThreads = 2;
    int overlap = 0;                   // -O, source pixels
    bool testTimeAugmentation = false; // -x
};

// Integers separated by commas, each read like atoi: leading digits with a
// sign, the rest up to the next comma ignored, nothing readable giving 0.
std::vector<int> ParseIntList(const std::string& text);

// Reads count arguments (no program name in front) into options, which keeps
// its defaults for what is not given. False with a message for an unknown or
// unsupported option (-f, -v, -h), a missing value or a stray argument.
bool ParseRealEsrganOptions(int count, const char* const* arguments, RealEsrganOptions& options,
                            std::string& error);
