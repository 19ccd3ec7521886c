// The filter kinds of the process: one factory, descriptor and parsed
// descriptor per kind, by registry index.
//
// The built-in kinds, by index (a contract with the resize methods and the
// neural enlargement): 0 SimpleScaler, 1 QvxView2WithUsmDetail, 2
// NeuralEnlarge, 3 DownSampler, 4 KRibbonMax, 5 FilmGrain, 6 DummyFilter, 7
// ReduceJpegArtifacts, 8 CacheFilter, 9 ExternalCombinedScaler.
//
// The kinds are registered by reference-counted Init and dropped by the Exit
// that balances the first Init; every job holds one reference for its life.
// Init and Exit may be called from any thread. The registry objects carry no
// data of their own: all of it is process-wide.
//
// The engine names no filter: the table of kinds that the first Init
// registers is installed from the layer above that knows them all
// (InstallBuiltInGfxFilters), so the libraries depend one way.
#pragma once

class GfxFilter;
class GfxFilterHost;
class GfxFilterInfo;

// A factory creates a filter of its kind for host and part (-1: the whole
// output), with the host and the part stored.
using GfxFilterFactory = GfxFilter* (*)(GfxFilterHost* host, int part);
// The signature of GfxFilterRegistry::Register, handed to a kind table.
using GfxFilterRegisterFunction = void (*)(GfxFilterFactory factory, const char* descriptor,
                                           const char* displayName);
// A kind table calls the register function once per kind, in index order.
using GfxFilterKindTable = void (*)(GfxFilterRegisterFunction registerFunction);

// One filter kind outside the registry: its descriptor (a constant) and factory.
struct GfxFilterKind
{
    const char* descriptor;
    GfxFilterFactory factory;
};

// Indices of the built-in kinds.
enum BuiltInGfxFilterIndex : int
{
    kGfxSimpleScaler = 0,
    kGfxQvxView2WithUsmDetail = 1,
    kGfxNeuralEnlarge = 2,
    kGfxDownSampler = 3,
    kGfxKRibbonMax = 4,
    kGfxFilmGrain = 5,
    kGfxDummyFilter = 6,
    kGfxReduceJpegArtifacts = 7,
    kGfxCacheFilter = 8,
    kGfxExternalCombinedScaler = 9,
    kGfxBuiltInCount = 10,
};

class GfxFilterRegistry
{
public:
    // Appends a kind. descriptor is not copied: it must live as long as the
    // registration (built-in descriptors are constants). A display name, when
    // given, replaces the descriptor's name.
    static void Register(GfxFilterFactory factory, const char* descriptor, const char* displayName = nullptr);
    // Installs the table that the first Init registers (null: none). Takes
    // effect at the next first Init.
    static void SetKindTable(GfxFilterKindTable table);

    // Takes a reference; the first one registers the kinds of the table.
    void Init();
    // Drops a reference; the last one empties the registry.
    void Exit();

    int GetCount() const;
    // A new filter of kind index, or null for an index that names no kind.
    GfxFilter* CreateFilter(GfxFilterHost* host, int index, int part) const;
    // Deletes filter; null is ignored.
    void DeleteFilter(GfxFilter* filter) const;
    // Gives host the descriptor of kind index, or the empty descriptor (one
    // input, no parameters) for an index that names no kind.
    void SetupHost(GfxFilterHost* host, int index) const;
    // The parsed descriptor of kind index; null for an index that names no kind.
    const GfxFilterInfo* GetFilterInfo(int index) const;
    // The descriptor text of kind index; null for an index that names no kind.
    const char* GetDescriptor(int index) const;
};
