// The application's top-level host of a resize run: every input request
// answers the job's source accessor, and filters that render whole blocks may
// write straight into the destination.
#pragma once

#include "gfxlib/MultiThreadGfxFilterHost.h"

class amFilterManager;

class FilterHost : public MultiThreadGfxFilterHost
{
public:
    // A host without descriptor on manager (which records it as its host),
    // whose every input is source (not owned).
    FilterHost(amFilterManager* manager, ImageAccessor* source);
    ~FilterHost() override;

    // source, for any input.
    ImageAccessor* GetInputAccessor(int input) override;
    // Images from encoded data are not decoded yet: null, so that requests
    // get the fallback image.
    IxaImage* DecodeImage(const void* data, uint32_t length) override;
    void* QueryAuxiliary() override;

private:
    amFilterManager* m_appManager;
    ImageAccessor* m_source;
};
