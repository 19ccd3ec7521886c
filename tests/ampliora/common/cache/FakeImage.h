// A document image as the caches see it: a path, a file time the test sets,
// and operated-source rows whose pixels are a function of their position.
#pragma once

#include "cache/memcache.h"

#include <cstring>
#include <vector>

namespace cachetest
{

// The ARGB32 value of pixel (x, y) of the fake operated source.
inline uint32_t FakePixel(int x, int y)
{
    return 0xFF000000u | uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
}

struct Fill
{
    int x, y, count;
    bool operator==(const Fill&) const = default;
};

class FakeImage : public CacheableImage
{
public:
    explicit FakeImage(const wxString& path, const wxString& kind = wxString()) : m_path(path), m_kind(kind)
    {
    }

    const wxString& GetPath() const override { return m_path; }
    const wxString& GetSourceKind() const override { return m_kind; }
    int64_t UpdateFileTime() override
    {
        ++timeReads;
        return fileTime;
    }
    void FillLine(int x, int y, int count, void* out) override
    {
        fills.push_back({x, y, count});
        auto* pixels = static_cast<uint32_t*>(out);
        for (int i = 0; i < count; ++i)
            pixels[i] = FakePixel(x + i, y);
    }

    int64_t fileTime = 1000;
    int timeReads = 0;
    std::vector<Fill> fills;

private:
    wxString m_path;
    wxString m_kind;
};

} // namespace cachetest
