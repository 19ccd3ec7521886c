// trainscaler --out FILE --train PHOTO... --validate PHOTO... [--steps N] [--seed N]
//
// Trains the adaptive scaling network on the training photographs and writes
// it in the serialised form. The same arguments give the same bytes. Then
// the quality gate: each validation photograph is reduced by 2 x 2 boxes and
// doubled again, by the network and by Catmull-Rom; the network must come
// closer to the photograph in luminance PSNR on every one, or the tool fails
// (and writes nothing).
#include "Doubling.h"
#include "LumaPhotos.h"
#include "ScalerTraining.h"

#include "misc/NeuralNetwork.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

void Progress(int64_t step, double error)
{
    std::printf("step %7lld  mean squared error %.3e\n", static_cast<long long>(step), error);
    std::fflush(stdout);
}

int Usage()
{
    std::fprintf(stderr, "usage: trainscaler --out FILE --train PHOTO... --validate PHOTO... [--steps N] "
                         "[--seed N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out;
    std::vector<std::string> train, validate;
    TrainingSettings settings;
    std::vector<std::string>* list = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--steps" && i + 1 < argc)
            settings.steps = std::atoll(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            settings.seed = std::atoi(argv[++i]);
        else if (a == "--train")
            list = &train;
        else if (a == "--validate")
            list = &validate;
        else if (list && a.rfind("--", 0) != 0)
            list->push_back(a);
        else
            return Usage();
    }
    if (out.empty() || train.empty() || settings.steps < 1)
        return Usage();

    ScalerTraining training;
    for (const std::string& path : train)
    {
        LumaPlane photo;
        std::string error;
        if (!ReadLumaPhoto(path, photo, error))
        {
            std::fprintf(stderr, "trainscaler: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        training.AddPhoto(photo);
        std::printf("training photograph %s: %d x %d\n", path.c_str(), photo.width, photo.height);
    }
    std::printf("%lld training pixels, 8 variants each; %lld steps of 128\n",
                static_cast<long long>(training.GetPixelCount()), static_cast<long long>(settings.steps));
    NeuralNetwork network;
    training.Train(network, settings, &Progress);

    bool gate = true;
    std::printf("\n%-60s %12s %12s %8s\n", "2x luminance PSNR (dB)", "network", "Catmull-Rom", "gain");
    for (const std::string& path : validate)
    {
        LumaPlane photo;
        std::string error;
        if (!ReadLumaPhoto(path, photo, error))
        {
            std::fprintf(stderr, "trainscaler: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        photo.width &= ~1;
        LumaPlane even;
        even.width = photo.width;
        even.height = photo.height & ~1;
        for (int y = 0; y < even.height; ++y)
            for (int x = 0; x < even.width; ++x)
                even.values.push_back(photo.At(x, y));
        const LumaPlane reduced = HalveByBoxes(even);
        const double net = LumaPsnr(DoubleByNetwork(reduced, network), even, 8);
        const double cr = LumaPsnr(DoubleByCatmullRom(reduced), even, 8);
        std::printf("%-60s %12.3f %12.3f %+8.3f\n", path.substr(path.rfind('/') + 1).c_str(), net, cr,
                    net - cr);
        gate = gate && net > cr;
    }
    if (!gate)
    {
        std::fprintf(stderr,
                     "trainscaler: the network does not beat Catmull-Rom on every validation photograph\n");
        return 1;
    }
    const int size = network.Serialize(nullptr);
    std::vector<int> buffer((size + 3) / 4);
    network.Serialize(buffer.data());
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(buffer.data()), size);
    if (!file.good())
    {
        std::fprintf(stderr, "trainscaler: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("wrote %s (%d bytes)\n", out.c_str(), size);
    return 0;
}
