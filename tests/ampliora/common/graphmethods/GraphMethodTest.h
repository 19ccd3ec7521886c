// What the tests of the filter-graph methods share: a resize job with an
// abort rule and a preview-cache key, images made in code, the preview cache
// of a registry that holds one method, and the built-in filter kinds.
#pragma once

#include "BuiltInKinds.h"

#include "common/Filter.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "common/PreviewCache.h"
#include "gfxlib/IxaImageAccessor.h"
#include "tessary/IxaImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace graphtest
{

class TestJob : public amResizeJob
{
public:
    bool IsAborted() override { return abortWhen && abortWhen(); }
    bool UsesPreviewCache() override { return preview; }
    uint32_t GetPreviewCacheKey(const FloatRect&, const IntRect&) override { return key; }
    bool IsSaveJob() override { return save; }
    bool HasMemoryTarget() override { return memoryTarget; }
    uint32_t GetSourceHash() override { return sourceHash; }

    std::function<bool()> abortWhen;
    bool preview = true;
    bool save = false;
    bool memoryTarget = false;
    uint32_t sourceHash = 0;
    uint32_t key = 0x5eed;
};

// An accessor over an image that counts the writes of each row (every
// write goes through WriteLine).
class CountingAccessor : public ImageAccessor
{
public:
    explicit CountingAccessor(IxaImage* image) : m_image(image), rowWrites(image->GetHeight())
    {
        SetPixelFormat(image->GetFormat());
    }
    int GetWidth() override { return m_image->GetWidth(); }
    int GetHeight() override { return m_image->GetHeight(); }
    void ReadLine(int x, int y, int width, void* destination, const void*) override
    {
        const int bpp = m_image->GetFormat().GetBytesPerPixel();
        std::memcpy(destination, m_image->GetRow(y) + int64_t(x) * bpp, size_t(width) * bpp);
    }
    void WriteLine(int x, int y, int width, const void* source, const void*) override
    {
        const int bpp = m_image->GetFormat().GetBytesPerPixel();
        std::memcpy(m_image->GetRow(y) + int64_t(x) * bpp, source, size_t(width) * bpp);
        ++rowWrites[size_t(y)];
        ++writes;
    }

private:
    IxaImage* m_image;

public:
    std::vector<int> rowWrites;
    std::atomic<int> writes{0};
};

// A fixture with one registered method of class Method (its prototype) and
// copies of it with a preset's values and more settings text.
template <class Method> class MethodTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prototype = new Method;
        RegisterResizeMethod(prototype, nullptr);
    }
    void TearDown() override { ClearResizeMethods(); }

    std::unique_ptr<Method> WithPreset(const wchar_t* name, const wxString& settings = "")
    {
        std::unique_ptr<Method> method(static_cast<Method*>(prototype->CloneWithSettings()));
        const amMethodPreset* preset = FindPreset(*prototype, name, false);
        EXPECT_TRUE(preset) << wxString(name).utf8_str();
        if (preset)
            method->CopyValuesFrom(preset->values);
        if (!settings.empty())
        {
            EXPECT_TRUE(method->ParseSettingsText(method->ToSettingsText(false) + " " + settings));
        }
        return method;
    }

    Method* prototype = nullptr;
};

// One expected row of a method's setting descriptors.
struct SettingRow
{
    const char* name;
    int type;
    float max;
    const wchar_t* key;
    const wchar_t* longKey;
};

// The method's descriptor rows are those, in that order.
inline void ExpectSettingRows(const Filter& method, const std::vector<SettingRow>& expect)
{
    const auto& rows = GetSettingDescriptors(method.registryIndex);
    ASSERT_EQ(rows.size(), expect.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_STREQ(rows[i]->name, expect[i].name);
        EXPECT_EQ(rows[i]->type, expect[i].type) << expect[i].name;
        EXPECT_EQ(rows[i]->max, expect[i].max) << expect[i].name;
        EXPECT_EQ(wxString(rows[i]->key), wxString(expect[i].key));
        EXPECT_EQ(wxString(rows[i]->longKey), wxString(expect[i].longKey));
    }
}

// The names of the method's presets in list order.
inline std::vector<wxString> PresetNames(const Filter& method)
{
    std::vector<wxString> names;
    for (const amMethodPreset* p : GetAllPresets(method))
        names.push_back(p->name);
    return names;
}

// A 16-bit RGB scene: shading, texture and edges.
inline std::unique_ptr<IxaImage> Scene(int w, int h, PixelFormat format = PixelFormat(PF_RGB48))
{
    auto image = std::make_unique<IxaImage>(w, h, format);
    const int bytes = format.GetBitsPerSample() / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
            {
                const uint32_t n = (uint32_t(x * 73 + y * 151 + k * 7) * 2654435761u) >> 26;
                const double base =
                    (x + y > w ? 0.7 : 0.25) + 0.15 * std::sin(x / 5.0 + k) * std::cos(y / 3.0);
                const int v = std::clamp(int(base * 65535) + int(n) * 200, 0, 65535);
                if (bytes == 2)
                    reinterpret_cast<uint16_t*>(image->GetRow(y))[x * 3 + k] = uint16_t(v);
                else
                    image->GetRow(y)[x * 3 + k] = uint8_t(v >> 8);
            }
    return image;
}

inline std::unique_ptr<IxaImage> Blank(int w, int h, PixelFormat format = PixelFormat(PF_RGB48))
{
    auto image = std::make_unique<IxaImage>(w, h, format);
    for (int y = 0; y < h; ++y)
        std::memset(image->GetRow(y), 0x5A, size_t(w) * format.GetBytesPerPixel());
    return image;
}

inline bool SamePixels(const IxaImage& a, const IxaImage& b, int rows = -1)
{
    if (a.GetWidth() != b.GetWidth() || a.GetFormat() != b.GetFormat())
        return false;
    const size_t bytes = size_t(a.GetWidth()) * a.GetFormat().GetBytesPerPixel();
    for (int y = 0; y < (rows < 0 ? a.GetHeight() : rows); ++y)
        if (std::memcmp(a.GetRow(y), b.GetRow(y), bytes) != 0)
            return false;
    return true;
}

} // namespace graphtest
