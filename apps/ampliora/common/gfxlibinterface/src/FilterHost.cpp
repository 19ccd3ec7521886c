// FilterHost: the top-level host of the application's resize runs.
#include "gfxlibinterface/FilterHost.h"

#include "gfxlibinterface/amFilterManager.h"

// Ties a host to its manager: construction registers it through SetHost and destruction withdraws
// it, so the manager must outlive the host.
FilterHost::FilterHost(amFilterManager* manager, ImageAccessor* source)
    : MultiThreadGfxFilterHost(manager), m_appManager(manager), m_source(source)
{
    m_lineMode = false;
    if (m_appManager)
        m_appManager->SetHost(this);
}

FilterHost::~FilterHost()
{
    // Another host may have registered since; its registration must not be cleared here.
    if (m_appManager && m_appManager->GetHost() == this)
        m_appManager->SetHost(nullptr);
}

ImageAccessor* FilterHost::GetInputAccessor(int)
{
    return m_source;
}

IxaImage* FilterHost::DecodeImage(const void*, uint32_t)
{
    return nullptr;
}

void* FilterHost::QueryAuxiliary()
{
    return nullptr;
}
