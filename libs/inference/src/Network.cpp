// Loading a network: lines to typed layers, blob names to indexes, then the
// weights in layer order. Both steps build into temporaries and commit only
// when everything checked out.
#include "inference/Network.h"

#include "LayerBuilder.h"
#include "ParamText.h"
#include "WeightReader.h"

#include <unordered_map>
#include <unordered_set>

namespace inference
{

namespace
{

// Loads a network in two steps that must come in order: LoadParam for the description, then
// LoadModel for the weights that the description sizes. LoadParam resolves blob names in a single
// pass, because a layer may use only blobs that earlier lines made. LoadModel walks the layers in
// that same order and takes from the buffer exactly what each one needs. Failures in both leave
// through Report, which fills the caller's optional string and returns false.
bool Report(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

std::string LayerTitle(const Layer& layer)
{
    return std::string(LayerTypeName(layer.type)) + " " + layer.name;
}

} // namespace

// A linear search; LoadParam refuses duplicate blob names, so the first match is the only one.
int Network::FindBlob(const std::string& name) const
{
    for (size_t i = 0; i < m_blobNames.size(); ++i)
        if (m_blobNames[i] == name)
            return int(i);
    return -1;
}

bool Network::LoadParam(const char* text, size_t length, std::string* error)
{
    // Emptied before anything is parsed, so each failing return below leaves HasDescription()
    // false.
    m_layers.clear();
    m_blobNames.clear();
    m_producers.clear();
    m_weightsLoaded = false;

    std::string message;
    detail::ParamText parsed;
    if (!detail::ParseParamText(text, length, parsed, message))
        return Report(error, message);

    std::vector<Layer> layers(parsed.layers.size());
    std::vector<std::string> names;
    std::vector<int> producers;
    std::unordered_map<std::string, int> blobIndex;
    std::unordered_set<std::string> layerNames;
    for (size_t i = 0; i < parsed.layers.size(); ++i)
    {
        const detail::LayerLine& line = parsed.layers[i];
        Layer& layer = layers[i];
        if (!detail::BuildLayer(line, layer, message))
            return Report(error, message);
        // Built only after BuildLayer succeeded, since LayerTitle needs the type and name it fills
        // in.
        const std::string where = "line " + std::to_string(line.lineNumber) + ": " + LayerTitle(layer) + ": ";
        if (!layerNames.insert(line.name).second)
            return Report(error, where + "a second layer of that name");
        // outputs[0] exists because the Input reader demands exactly one output. A second Input
        // layer would have to make the same blob again and is refused below, so there is at most
        // one.
        if (layer.type == LayerType::Input && line.outputs[0] != kInputBlob)
            return Report(error, where + "the one input of a network is the blob \"" + kInputBlob + "\"");
        for (const std::string& input : line.inputs)
        {
            // Outputs are registered after this loop, so a layer cannot take its own result.
            // Layers run in index order thus find their inputs ready.
            const auto found = blobIndex.find(input);
            if (found == blobIndex.end())
                return Report(error, where + "blob \"" + input + "\" is used before a layer makes it");
            layer.inputs.push_back(found->second);
        }
        for (const std::string& output : line.outputs)
        {
            if (blobIndex.count(output))
                return Report(error, where + "blob \"" + output + "\" is made a second time");
            // Tested before adding, so a blob index never reaches the declared count.
            if (int(names.size()) == parsed.blobCount)
                return Report(error, where + "more blobs than the " + std::to_string(parsed.blobCount) +
                                         " declared");
            // The size before push_back is the new blob's index: the third blob gets 2. The names
            // and producers must grow together, as both are looked up by that index.
            blobIndex.emplace(output, int(names.size()));
            layer.outputs.push_back(int(names.size()));
            names.push_back(output);
            producers.push_back(int(i));
        }
    }
    if (int(names.size()) != parsed.blobCount)
        return Report(error, "the layers make " + std::to_string(names.size()) + " blobs, not the " +
                                 std::to_string(parsed.blobCount) + " declared");
    // Every type but Input needs at least one input blob, so the first layer has to be the Input;
    // with that, a loaded network has both its input and its output blob.
    if (!blobIndex.count(kOutputBlob))
        return Report(error, std::string("no layer makes the blob \"") + kOutputBlob + "\"");

    m_layers = std::move(layers);
    m_blobNames = std::move(names);
    m_producers = std::move(producers);
    return true;
}

bool Network::LoadModel(const uint8_t* bytes, size_t length, std::string* error)
{
    if (!HasDescription())
        return Report(error, "weights need a network description first");
    // Old weights go first, so that a failure leaves none behind and the copy made below carries
    // parameters only.
    for (Layer& layer : m_layers)
    {
        if (auto* conv = std::get_if<ConvolutionParams>(&layer.params))
        {
            conv->weights.clear();
            conv->biases.clear();
        }
        else if (auto* prelu = std::get_if<PReLUParams>(&layer.params))
            prelu->slopes.clear();
    }
    m_weightsLoaded = false;
    if (bytes == nullptr && length > 0)
        return Report(error, "no weights");

    detail::WeightReader reader(bytes, length);
    std::vector<Layer> layers = m_layers;
    std::string message;
    for (Layer& layer : layers)
    {
        bool ok = true;
        if (auto* conv = std::get_if<ConvolutionParams>(&layer.params))
        {
            // The product equals the weight count that the Convolution reader divided, for example
            // 64 x 3 x 3 x 3 = 1728, so it fits an int and cannot overflow.
            const size_t count = size_t(conv->numOutput) * size_t(conv->numInput) * size_t(conv->kernelW) *
                                 size_t(conv->kernelH);
            // The weights come before the biases in the buffer; the && stops at the first failure,
            // so its message is kept.
            ok = reader.ReadTagged(count, conv->weights, message) &&
                 (!conv->bias || reader.ReadRaw(size_t(conv->numOutput), conv->biases, message));
        }
        else if (auto* prelu = std::get_if<PReLUParams>(&layer.params))
            ok = reader.ReadRaw(size_t(prelu->numSlope), prelu->slopes, message);
        if (!ok)
            return Report(error, LayerTitle(layer) + ": " + message);
    }
    if (reader.Remaining() != 0)
        return Report(error, "the weights go on for " + std::to_string(reader.Remaining()) +
                                 " bytes after the last layer's (a weights file of another network?)");
    m_layers = std::move(layers);
    m_weightsLoaded = true;
    return true;
}

} // namespace inference
