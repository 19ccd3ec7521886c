// datapack: command line for packing a folder into a packed data file (the
// model archive "models.dat" is built with it), listing and unpacking one.
#include "DataPack.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

int Usage()
{
    std::fputs("usage: datapack pack <folder> <archive>   pack every file below folder\n"
               "       datapack list <archive>            one line per entry: size, tab, name\n"
               "       datapack unpack <archive> <folder> write the entries below a new folder\n",
               stderr);
    return 2;
}

int Fail(const std::string& error)
{
    std::fprintf(stderr, "datapack: %s\n", error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "pack" && argc == 4)
    {
        const long long entries = datapack::PackFolder(argv[2], argv[3], error);
        if (entries < 0)
            return Fail(error);
        std::printf("packed %lld files into %s\n", entries, argv[3]);
        return 0;
    }
    if (command == "list" && argc == 3)
        return datapack::ListArchive(argv[2], stdout, error) ? 0 : Fail(error);
    if (command == "unpack" && argc == 4)
        return datapack::UnpackArchive(argv[2], argv[3], error) ? 0 : Fail(error);
    return Usage();
}
