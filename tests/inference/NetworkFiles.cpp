/*
 * Builds small networks in memory, as description text plus weight bytes, and loads, prepares and
 * runs them for the tests. The builder's calls append to shared lists and return the object, so
 * they chain. Weight blocks have to be added in the order of the layers that read them, since
 * nothing in the bytes names a layer. Loading takes the description before the weights. The run
 * helpers report a failure to the running test without stopping it, so callers still have to check
 * what comes back.
 */
#include "NetworkFiles.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace inftest
{

namespace
{

void Append(std::vector<uint8_t>& bin, const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    bin.insert(bin.end(), p, p + bytes);
}

// The exponent bias drops from 127 to 15 and the top 10 of the 23 mantissa bits stay. For 0.1f the
// exponent field 123 becomes 11 and the mantissa 0x4CCCCD becomes 0x266, which gives 0x2E66.
uint16_t ToHalf(float value)
{
    // Round to nearest even; the tests only write normal values and zero.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = bits & 0x7fffffu;
    // Values below 2^-14 become zero with their sign, not subnormals.
    if ((bits & 0x7fffffffu) == 0 || exponent <= 0)
        return uint16_t(sign);
    uint32_t half = (uint32_t(exponent) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1fffu;
    // At an exact tie only an odd result is raised. A carry out of the mantissa runs into the
    // exponent, which is correct: 0x3FFF, just below 2, becomes 0x4000, which is 2.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return uint16_t(sign | half);
}

} // namespace

NetworkFiles& NetworkFiles::Layer(const std::string& type, const std::string& name,
                                  const std::vector<std::string>& inputs,
                                  const std::vector<std::string>& outputs, const std::string& keys)
{
    std::string line =
        type + " " + name + " " + std::to_string(inputs.size()) + " " + std::to_string(outputs.size());
    for (const auto& b : inputs)
        line += " " + b;
    for (const auto& b : outputs)
    {
        line += " " + b;
        // Only outputs enter the blob count, each name once, so a network that makes a blob twice
        // can still be written.
        if (std::find(m_blobs.begin(), m_blobs.end(), b) == m_blobs.end())
            m_blobs.push_back(b);
    }
    if (!keys.empty())
        line += " " + keys;
    m_lines.push_back(line);
    return *this;
}

NetworkFiles& NetworkFiles::Floats(const std::vector<float>& values)
{
    m_blocks.push_back(m_bin.size());
    const uint32_t tag = 0;
    Append(m_bin, &tag, 4);
    Append(m_bin, values.data(), values.size() * 4);
    return *this;
}

NetworkFiles& NetworkFiles::Halves(const std::vector<float>& values)
{
    m_blocks.push_back(m_bin.size());
    const uint32_t tag = 0x01306B47;
    Append(m_bin, &tag, 4);
    for (float v : values)
    {
        const uint16_t h = ToHalf(v);
        Append(m_bin, &h, 2);
    }
    // Pads the block to a multiple of 4 bytes: 27 halves take 54 bytes, so 2 zeros follow.
    if (values.size() % 2)
        m_bin.insert(m_bin.end(), 2, 0);
    return *this;
}

NetworkFiles& NetworkFiles::Raw(const std::vector<float>& values)
{
    m_blocks.push_back(m_bin.size());
    Append(m_bin, values.data(), values.size() * 4);
    return *this;
}

std::string NetworkFiles::Param() const
{
    std::string text =
        "7767517\n" + std::to_string(m_lines.size()) + " " + std::to_string(m_blobs.size()) + "\n";
    for (const auto& line : m_lines)
        text += line + "\n";
    return text;
}

bool Load(inference::Network& network, const std::string& param, const std::vector<uint8_t>& bin)
{
    std::string error;
    if (!network.LoadParam(param.data(), param.size(), &error))
    {
        ADD_FAILURE() << "description refused: " << error;
        return false;
    }
    if (!network.LoadModel(bin.data(), bin.size(), &error))
    {
        ADD_FAILURE() << "weights refused: " << error;
        return false;
    }
    return true;
}

std::unique_ptr<inference::Session> Prepare(const inference::Network& network,
                                            const inference::SessionOptions& options)
{
    std::string error;
    auto session = inference::CreateCpuBackend()->Prepare(network, 0, options, &error);
    if (!session)
        ADD_FAILURE() << "not prepared: " << error;
    return session;
}

std::unique_ptr<inference::Session> Prepare(const NetworkFiles& files,
                                            const inference::SessionOptions& options)
{
    // This network is destroyed on return while the session lives on, so the session has to work
    // without it.
    inference::Network network;
    if (!Load(network, files.Param(), files.Bin()))
        return nullptr;
    return Prepare(network, options);
}

inference::Tensor Run(inference::Session& session, const inference::Tensor& input, inference::RunStats* stats)
{
    inference::Tensor output;
    std::string error;
    if (!session.Run(input, output, &error, stats))
        ADD_FAILURE() << "run failed: " << error;
    return output;
}

inference::Tensor Pattern(int w, int h, int c, int seed)
{
    inference::Tensor t(w, h, c);
    for (int ch = 0; ch < c; ++ch)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The ramp wraps at 256, and the edge adds 90 in alternate cells of 3 by 5 pixels:
                // x = 3 with y, ch and seed 0 gives 69 + 90 = 159, stored as 159/255.
                const int ramp = (x * 23 + y * 11 + ch * 70 + seed * 31) % 256;
                const int edge = ((x / 3 + y / 5 + ch) % 2) * 90;
                t.At(ch, y, x) = float((ramp + edge) % 256) / 255.f;
            }
    return t;
}

std::vector<float> RandomValues(size_t count, uint32_t seed, float low, float high)
{
    std::vector<float> values(count);
    uint32_t state = seed * 2654435761u + 12345u;
    for (float& v : values)
    {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and stay below 2^24, so the quotient is below 1
        // before scaling.
        v = low + (high - low) * float(state >> 8) / float(1u << 24);
    }
    return values;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    const std::string bytes = amtest::ReadFileBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

double MaxDifference(const inference::Tensor& a, const inference::Tensor& b)
{
    // Checked first, because the loop below indexes b by the size of a.
    if (a.w != b.w || a.h != b.h || a.c != b.c)
        return std::numeric_limits<double>::infinity();
    double worst = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        worst = std::max(worst, std::fabs(double(a.data[i]) - double(b.data[i])));
    return worst;
}

std::vector<inference::ConvEngine> SupportedEngines()
{
    std::vector<inference::ConvEngine> engines{inference::ConvEngine::Generic};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        engines.push_back(inference::ConvEngine::Avx2);
    if (__builtin_cpu_supports("avx512f"))
        engines.push_back(inference::ConvEngine::Avx512);
    return engines;
}

} // namespace inftest
