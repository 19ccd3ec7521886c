// The whole road on real photographs: a JPEG, a PNG and a TIFF with colour
// profiles (and Exif where the format reads it) opened as documents, a crop
// of each enlarged 2x by every built method and saved in every writable
// format, then read back: the size, the pixels against a direct run of the
// method on the same source pixels, the profile and the metadata.
#include "BuiltMethods.h"
#include "JobTestSupport.h"

#include "common/MethodRegistry.h"
#include "formats/ExivMetadata.h"
#include "formats/FormatCodec.h"
#include "gfxlib/IxaImageAccessor.h"
#include "support/TestPhotos.h"
#include "tessary/ConvertPixelRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <filesystem>

namespace
{

constexpr int kCropX = 300, kCropY = 200, kCropWidth = 96, kCropHeight = 72;
const char* const kFormats[] = {"jpg", "png", "tif", "bmp", "tga"};

std::string SkimagePhoto(const char* name)
{
    return amtest::FetchPackageFile("python3-skimage",
                                    std::string("usr/lib/python3/dist-packages/skimage/data/") + name);
}

// The header of a file with its profile and metadata.
bool ReadInfo(const std::string& path, hv::ImageInfo& info)
{
    IxaFilePtr file(wxIxaFile::Open(path.c_str(), IxaFile::kRead));
    return file && ReadImageFileInfo(file.get(), info, FormatDecoder::kReadMetadata, nullptr);
}

std::string ProfileBytes(const hv::ImageInfo& info)
{
    return info.GetIccProfile() ? std::string(reinterpret_cast<const char*>(info.GetIccProfileData()),
                                              info.GetIccProfileSize())
                                : std::string();
}

std::string ExifText(const hv::ImageInfo& info, const char* key)
{
    auto* exiv = dynamic_cast<hvExiv*>(info.GetMetadata());
    if (!exiv)
        return std::string();
    const auto it = exiv->GetExifData().findKey(Exiv2::ExifKey(key));
    return it == exiv->GetExifData().end() ? std::string() : it->toString();
}

// Writes pixels (RGB24) through the codec with the profile of one record and
// the metadata of another (either may be null).
bool WriteSource(const char* extension, const IxaImage& pixels, const hv::ImageInfo* profile,
                 const hv::ImageInfo* metadata, const std::string& path)
{
    std::unique_ptr<FormatEncoder> encoder(CreateEncoderForExtension(extension));
    fmttest::RawImage raw =
        fmttest::BlankImage(uint32_t(pixels.GetWidth()), uint32_t(pixels.GetHeight()), PF_RGB24);
    for (uint32_t y = 0; y < raw.height; ++y)
        std::memcpy(raw.Row(y), pixels.GetRow(int(y)), raw.RowBytes());
    hv::ImageInfo info = fmttest::InfoFor(raw, 300);
    if (profile)
        info.SetIccProfile(profile->GetIccProfileData(), profile->GetIccProfileSize(), "source profile");
    if (metadata)
        info.SetMetadata(hvExiv::Clone(*metadata->GetMetadata()));
    return encoder && fmttest::EncodeImageToFile(*encoder, info, raw, path);
}

// Copies a JPEG with the Exif and XMP of another file added.
bool CopyWithMetadata(const std::string& from, const std::string& metadataFrom, const std::string& path)
{
    std::filesystem::copy_file(from, path);
    Exiv2::BasicIo::AutoPtr donorIo(new Exiv2::FileIo(metadataFrom));
    Exiv2::Image::AutoPtr donor = Exiv2::ImageFactory::open(donorIo);
    donor->readMetadata();
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    image->readMetadata();
    image->setExifData(donor->exifData());
    image->setXmpData(donor->xmpData());
    image->writeMetadata();
    return true;
}

struct Source
{
    const char* name;
    std::string path;
    bool exif; // the format's reader gives the metadata
};

class RealPhotosTest : public jobtest::JobTest, public ::testing::WithParamInterface<int>
{
protected:
    static void SetUpTestSuite()
    {
        JobTest::SetUpTestSuite();
        jobtest::RegisterBuiltResizeMethods();
    }
    static void TearDownTestSuite()
    {
        ClearResizeMethods();
        JobTest::TearDownTestSuite();
    }

    // What the format layer and the toolkit's log reported.
    std::string Errors()
    {
        std::string text;
        for (const std::string& e : messages.errors)
            text += e + "; ";
        for (const std::string& e : log.Messages())
            text += e + "; ";
        return text;
    }

    // Three photographs, each with an Adobe RGB profile: a JPEG with Exif and
    // XMP added, a PNG, and a TIFF with the JPEG's metadata.
    bool MakeSource(int which, Source& source)
    {
        const std::string hubble = SkimagePhoto("hubble_deep_field.jpg");
        const std::string rocket = SkimagePhoto("rocket.jpg");
        const std::string coffee = SkimagePhoto("coffee.png");
        if (hubble.empty() || rocket.empty() || coffee.empty())
            return false;
        hv::ImageInfo hubbleInfo, rocketInfo;
        if (!ReadInfo(hubble, hubbleInfo) || !ReadInfo(rocket, rocketInfo) || !rocketInfo.GetIccProfile() ||
            !hubbleInfo.GetMetadata())
            return false;
        switch (which)
        {
        case 0:
            source = {"jpeg", (dir / "rocket.jpg").string(), true};
            return CopyWithMetadata(rocket, hubble, source.path);
        case 1:
        {
            source = {"png", (dir / "hubble.png").string(), false};
            const auto pixels = Decode(hubble, PF_RGB24);
            return pixels && WriteSource("png", *pixels, &rocketInfo, nullptr, source.path);
        }
        default:
        {
            source = {"tiff", (dir / "coffee.tif").string(), true};
            const auto pixels = Decode(coffee, PF_RGB24);
            return pixels && WriteSource("tif", *pixels, &rocketInfo, &hubbleInfo, source.path);
        }
        }
    }
};

// The direct run: the method on the crop's pixels (through the source profile
// when the output cannot keep it) in the 16-bit working format, its output
// narrowed to 8 bits as RGB. For a bottom-up file the method sees the crop
// upside down, as the job reads it, and its rows are turned back.
std::unique_ptr<IxaImage> DirectRun(const IxaImage& pixels, const hv::ImageInfo& info, bool applyProfile,
                                    bool bottomUp, int64_t methodIndex)
{
    if (applyProfile)
        SetSourceIccProfile(info.GetIccProfileData(), info.GetIccProfileSize());
    IxaImage crop(kCropWidth, kCropHeight, PixelFormat(PF_BGR48));
    std::vector<uint8_t> row(size_t(kCropWidth) * 3);
    for (int y = 0; y < kCropHeight; ++y)
    {
        const uint8_t* in = pixels.GetRow(kCropY + (bottomUp ? kCropHeight - 1 - y : y)) + 3 * kCropX;
        ConvertPixelRow(PF_RGB24, in, row.data(), PF_RGB24, false, kCropWidth, true, applyProfile);
        auto* out = reinterpret_cast<uint16_t*>(crop.GetRow(y));
        for (int x = 0; x < kCropWidth; ++x)
            for (int k = 0; k < 3; ++k)
                out[3 * x + k] = uint16_t(row[3 * x + 2 - k] * 257);
    }
    SetSourceIccProfile(nullptr, 0);
    IxaImage wide(2 * kCropWidth, 2 * kCropHeight, PixelFormat(PF_BGR48));
    IxaImageAccessor in(&crop, 0);
    IxaImageAccessor out(&wide, 1);
    std::unique_ptr<Filter> method(CreateResizeMethod(methodIndex));
    if (!method->Resize(&in, FloatRect(0, 0, kCropWidth, kCropHeight), &out,
                        IntRect(0, 0, 2 * kCropWidth, 2 * kCropHeight), nullptr))
        return nullptr;
    auto result = std::make_unique<IxaImage>(wide.GetWidth(), wide.GetHeight(), PixelFormat(PF_RGB24));
    for (int y = 0; y < wide.GetHeight(); ++y)
    {
        const auto* in16 =
            reinterpret_cast<const uint16_t*>(wide.GetRow(bottomUp ? wide.GetHeight() - 1 - y : y));
        uint8_t* out8 = result->GetRow(y);
        for (int x = 0; x < wide.GetWidth(); ++x)
            for (int k = 0; k < 3; ++k)
                out8[3 * x + k] = uint8_t(in16[3 * x + 2 - k] >> 8);
    }
    return result;
}

double Psnr(const IxaImage& a, const IxaImage& b)
{
    double sum = 0;
    const int64_t bytes = int64_t(a.GetWidth()) * 3;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int64_t i = 0; i < bytes; ++i)
        {
            const double d = double(a.GetRow(y)[i]) - b.GetRow(y)[i];
            sum += d * d;
        }
    const double mse = sum / double(bytes * a.GetHeight());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_P(RealPhotosTest, EveryMethodIntoEveryFormatKeepsSizePixelsProfileAndMetadata)
{
    Source source;
    if (!MakeSource(GetParam(), source))
        GTEST_SKIP() << "test photographs not available";
    hv::ImageInfo sourceInfo;
    ASSERT_TRUE(ReadInfo(source.path, sourceInfo));
    ASSERT_NE(sourceInfo.GetIccProfile(), nullptr) << source.name;
    const auto pixels = Decode(source.path, PF_RGB24);
    ASSERT_TRUE(pixels);

    // Each method into one format (a different one for each method and
    // source), and Lanczos into all of them.
    const int64_t lanczos = FindMethodIndex("lanczos");
    ASSERT_GE(lanczos, 0);
    std::vector<std::pair<int64_t, const char*>> runs;
    for (int64_t m = 0; m < GetResizeMethodCount(); ++m)
        runs.push_back({m, kFormats[(m + GetParam()) % 5]});
    for (const char* format : kFormats)
        runs.push_back({lanczos, format});

    for (const auto& [index, format] : runs)
    {
        const Filter* prototype = GetResizeMethod(index);
        const std::string label =
            std::string(source.name) + " " + prototype->GetKey().utf8_string() + " " + format;
        std::unique_ptr<Filter> method(CreateResizeMethod(index));
        const std::string output = (dir / (prototype->GetKey().utf8_string() + "." + format)).string();
        auto doc = OpenDocument(source.path, *method, 2 * kCropWidth, 2 * kCropHeight, output, format);
        ASSERT_TRUE(doc) << label;
        SelectionArea crop;
        crop.SetPixelRect(FloatRect(kCropX, kCropY, kCropWidth, kCropHeight));
        doc->GetImage().GetOperations().SetCrop(crop);
        jobtest::TestSaveJob job;
        job.Start();
        job.Run(doc.get(), nullptr);
        ASSERT_TRUE(job.GetResult()) << label << ": " << Errors();

        hv::ImageInfo saved;
        ASSERT_TRUE(ReadInfo(output, saved)) << label;
        EXPECT_EQ(saved.GetWidth(), uint32_t(2 * kCropWidth)) << label;
        EXPECT_EQ(saved.GetHeight(), uint32_t(2 * kCropHeight)) << label;
        const bool keepsProfile = std::string("jpg png tif").find(format) != std::string::npos;
        EXPECT_EQ(ProfileBytes(saved), keepsProfile ? ProfileBytes(sourceInfo) : std::string()) << label;
        if (source.exif && (std::string(format) == "jpg" || std::string(format) == "tif"))
        {
            EXPECT_FALSE(ExifText(sourceInfo, "Exif.Image.Software").empty()) << label;
            EXPECT_EQ(ExifText(saved, "Exif.Image.Software"), ExifText(sourceInfo, "Exif.Image.Software"))
                << label;
        }

        const auto direct =
            DirectRun(*pixels, sourceInfo, !keepsProfile, std::string(format) == "bmp", index);
        ASSERT_TRUE(direct) << label;
        const auto written = Decode(output, PF_RGB24);
        ASSERT_TRUE(written) << label;
        if (std::string(format) == "jpg")
            EXPECT_GT(Psnr(*written, *direct), 33.0) << label;
        else
            for (int y = 0; y < direct->GetHeight(); ++y)
                ASSERT_EQ(std::memcmp(written->GetRow(y), direct->GetRow(y), size_t(direct->GetWidth()) * 3),
                          0)
                    << label << " row " << y;
    }
}

std::string SourceName(const ::testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"Jpeg", "Png", "Tiff"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Sources, RealPhotosTest, ::testing::Values(0, 1, 2), SourceName);

} // namespace
