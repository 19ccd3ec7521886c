// The processor network: creation, forward pass, back-propagation and the
// serialised form.
#include "misc/NeuralNetwork.h"

#include "misc/SigmoidLut.h"

#include "tessary/MemFile.h"
#include "tessary/RandomGen.h"

#include <cmath>
#include <cstring>

NeuralNetworkBase::~NeuralNetworkBase() = default;

NeuralNetwork::~NeuralNetwork() = default;

// The whole shape is checked before any member changes, so a rejected call leaves an existing
// network as it was. A valid call discards all earlier weights, activations and momentum.
bool NeuralNetwork::Create(int layerCount, const int* sizes, int seed, double learningRate, double momentum)
{
    if (layerCount < 2 || layerCount > kMaxLayers || !sizes)
        return false;
    for (int l = 0; l < layerCount; ++l)
        if (sizes[l] < 1 || sizes[l] > kMaxLayerSize)
            return false;
    InitSigmoidTable(kSigmoidEntries, kSigmoidRange);
    m_layerCount = layerCount;
    m_sizes.assign(sizes, sizes + layerCount);
    m_learningRate = learningRate;
    m_momentum = momentum;
    m_outputs.assign(layerCount, {});
    m_deltas.assign(layerCount, {});
    m_weights.assign(layerCount, {});
    m_biases.assign(layerCount, {});
    m_weightChanges.assign(layerCount, {});
    m_biasChanges.assign(layerCount, {});
    // Layer 0 only holds the inputs; its weight, bias and delta vectors stay empty, which is why
    // the layer loops start at 1.
    m_outputs[0].assign(m_sizes[0], 0.0);
    RandomGen random(seed);
    for (int l = 1; l < layerCount; ++l)
    {
        // The sizes are widened before multiplying: two layers of 65536 neurons need 2^32 weights,
        // more than an int holds.
        const size_t n = size_t(m_sizes[l]), in = size_t(m_sizes[l - 1]);
        m_outputs[l].assign(n, 0.0);
        m_deltas[l].assign(n, 0.0);
        m_weights[l].resize(n * in);
        m_biases[l].resize(n);
        m_weightChanges[l].assign(n * in, 0.0);
        m_biasChanges[l].assign(n, 0.0);
        // The draw order decides which weight gets which random number, so reordering these loops
        // would give a different network for the same seed.
        for (size_t j = 0; j < n; ++j)
        {
            for (size_t k = 0; k < in; ++k)
                m_weights[l][j * in + k] = random.NextDouble(-1, 1);
            m_biases[l][j] = random.NextDouble(-1, 1);
        }
    }
    return true;
}

// Expects the inputs in m_outputs[0]. Each layer reads the activations of the one before it, and w
// moves on by one row of in weights per neuron.
void NeuralNetwork::ForwardLayers()
{
    for (int l = 1; l < m_layerCount; ++l)
    {
        const int n = m_sizes[l], in = m_sizes[l - 1];
        const double* x = m_outputs[l - 1].data();
        const double* w = m_weights[l].data();
        double* out = m_outputs[l].data();
        for (int j = 0; j < n; ++j, w += in)
        {
            // bias first, then the inputs in increasing order: the batched
            // evaluation sums in the same order
            double s = m_biases[l][j];
            for (int k = 0; k < in; ++k)
                s += x[k] * w[k];
            out[j] = Sigmoid(s);
        }
    }
}

// Returns a pointer into the network's own last layer, or null before a successful Create. The
// next pass overwrites those values.
const double* NeuralNetwork::Forward(const double* inputs)
{
    if (m_layerCount < 2)
        return nullptr;
    std::memcpy(m_outputs[0].data(), inputs, sizeof(double) * m_sizes[0]);
    ForwardLayers();
    return m_outputs[m_layerCount - 1].data();
}

const double* NeuralNetwork::Forward(const float* inputs)
{
    if (m_layerCount < 2)
        return nullptr;
    for (int k = 0; k < m_sizes[0]; ++k)
        m_outputs[0][k] = inputs[k];
    ForwardLayers();
    return m_outputs[m_layerCount - 1].data();
}

// Runs in three stages: a forward pass fills m_outputs, the deltas are worked out from the last
// layer back, then the weights change. The deltas need the weights the forward pass used, so no
// update may start before they are all done.
void NeuralNetwork::Train(const double* inputs, const double* targets)
{
    if (!Forward(inputs))
        return;
    const int last = m_layerCount - 1;
    for (int j = 0; j < m_sizes[last]; ++j)
    {
        const double o = m_outputs[last][j];
        // Error times the slope of the logistic function, o * (1 - o). Target 1 and output 0.5
        // give 0.5 * 0.5 * 0.5 = 0.125.
        m_deltas[last][j] = (targets[j] - o) * o * (1 - o);
    }
    for (int l = last - 1; l >= 1; --l)
    {
        const int n = m_sizes[l], next = m_sizes[l + 1];
        for (int j = 0; j < n; ++j)
        {
            double sum = 0;
            // Walks column j of the next layer's matrix: its row k has n weights, so the one
            // leading from neuron j is at k * n + j.
            for (int k = 0; k < next; ++k)
                sum += m_deltas[l + 1][k] * m_weights[l + 1][size_t(k) * n + j];
            const double o = m_outputs[l][j];
            m_deltas[l][j] = o * (1 - o) * sum;
        }
    }
    for (int l = 1; l <= last; ++l)
    {
        const int n = m_sizes[l], in = m_sizes[l - 1];
        const double* x = m_outputs[l - 1].data();
        for (int j = 0; j < n; ++j)
        {
            double* w = &m_weights[l][size_t(j) * in];
            double* change = &m_weightChanges[l][size_t(j) * in];
            // the previous step's changes first (momentum), then this step's
            for (int k = 0; k < in; ++k)
                w[k] += m_momentum * change[k];
            m_biases[l][j] += m_momentum * m_biasChanges[l][j];
            // The stored change leaves out the momentum part. With momentum 0.5, an old change of
            // 0.2 and e * x[k] = 0.1, the weight moves by 0.1 + 0.1 = 0.2 and 0.1 is kept for the
            // next step.
            const double e = m_learningRate * m_deltas[l][j];
            for (int k = 0; k < in; ++k)
            {
                change[k] = e * x[k];
                w[k] += change[k];
            }
            // A bias acts as a weight whose input is 1, so its change is e itself.
            m_biasChanges[l][j] = e;
            m_biases[l][j] += e;
        }
    }
    // Virtual, so a derived class that keeps its own copy of the weights can refresh it after the
    // step.
    Prepare();
}

namespace
{

// Writes the value's bytes as they lie in memory; T sets the field width, so callers name int32_t
// where the format needs four bytes.
template <typename T> bool Put(MemFile* file, T value)
{
    return file->Write(&value, sizeof(T)) == sizeof(T);
}

// Rows of size[l - 1] weights followed by their bias, layer by layer.
bool PutSet(MemFile* file, const std::vector<std::vector<double>>& weights,
            const std::vector<std::vector<double>>& biases, const std::vector<int>& sizes)
{
    for (size_t l = 1; l < sizes.size(); ++l)
    {
        const size_t in = size_t(sizes[l - 1]);
        for (size_t j = 0; j < size_t(sizes[l]); ++j)
        {
            const uint32_t bytes = uint32_t(in * sizeof(double));
            if (file->Write(&weights[l][j * in], bytes) != bytes || !Put(file, biases[l][j]))
                return false;
        }
    }
    return true;
}

// Reads fixed-size fields from a byte range, failing once it runs out.
class Reader
{
public:
    Reader(const uint8_t* data, uint64_t size) : m_data(data), m_left(size) {}
    // Copies bytes, so the field may lie at any alignment. When too few are left, value and
    // position stay unchanged.
    template <typename T> bool Get(T& value)
    {
        if (m_left < sizeof(T))
            return false;
        std::memcpy(&value, m_data, sizeof(T));
        m_data += sizeof(T);
        m_left -= sizeof(T);
        return true;
    }
    bool GetFinite(double& value) { return Get(value) && std::isfinite(value); }
    uint64_t Left() const { return m_left; }

private:
    const uint8_t* m_data;
    uint64_t m_left;
};

// Mirrors the order of PutSet and stores straight into the network. A failure midway would leave
// it partly filled, so the loader checks the values beforehand.
bool GetSet(Reader& reader, NeuralNetwork& net, bool changes)
{
    for (int l = 1; l < net.GetLayerCount(); ++l)
    {
        const int in = net.GetLayerSize(l - 1);
        double* weights = changes ? net.GetWeightChanges(l) : net.GetWeights(l);
        double* biases = changes ? net.GetBiasChanges(l) : net.GetBiases(l);
        for (int j = 0; j < net.GetLayerSize(l); ++j)
        {
            for (int k = 0; k < in; ++k)
                if (!reader.GetFinite(weights[size_t(j) * in + k]))
                    return false;
            if (!reader.GetFinite(biases[j]))
                return false;
        }
    }
    return true;
}

} // namespace

// Writes version, layer count, sizes, learning rate, momentum, the weight set and the change set.
// A 2-1 network takes 8 + 8 + 16 + 2 * 3 * 8 = 80 bytes, so 84 is returned. A null buffer only
// asks for the size; 0 means failure.
int NeuralNetwork::Serialize(int* buffer)
{
    MemFile* file = MemFile::New();
    bool ok = Put<int32_t>(file, 1) && Put<int32_t>(file, m_layerCount);
    for (int l = 0; ok && l < m_layerCount; ++l)
        ok = Put<int32_t>(file, m_sizes[l]);
    ok = ok && Put(file, m_learningRate) && Put(file, m_momentum) &&
         PutSet(file, m_weights, m_biases, m_sizes) && PutSet(file, m_weightChanges, m_biasChanges, m_sizes);
    const int64_t bytes = file->GetSize();
    // The limit leaves room for the length field in the int result.
    if (!ok || bytes > INT32_MAX - 4)
    {
        file->Close();
        return 0;
    }
    if (buffer)
    {
        const uint32_t length = uint32_t(bytes);
        std::memcpy(buffer, &length, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(buffer) + 4, file->GetData(), size_t(bytes));
    }
    file->Close();
    return int(bytes) + 4;
}

NeuralNetwork* LoadNeuralNetwork(const void* blob, uint64_t size, NeuralNetwork* network)
{
    if (!blob || size < 4)
        return nullptr;
    uint32_t length;
    std::memcpy(&length, blob, 4);
    // size is at least 4 here, so the subtraction cannot wrap. Bytes beyond length are ignored.
    if (length > size - 4)
        return nullptr;
    Reader header(static_cast<const uint8_t*>(blob) + 4, length);
    int32_t version = 0, layerCount = 0;
    if (!header.Get(version) || (version != 1 && version != 2) || !header.Get(layerCount) || layerCount < 2 ||
        layerCount > NeuralNetwork::kMaxLayers)
        return nullptr;
    std::vector<int> sizes(static_cast<size_t>(layerCount));
    uint64_t values = 0;
    for (int l = 0; l < layerCount; ++l)
    {
        if (!header.Get(sizes[l]) || sizes[l] < 1 || sizes[l] > NeuralNetwork::kMaxLayerSize)
            return nullptr;
        // Each neuron has its input weights and one bias. Layers 49-24-24-24-24-24-1 give 24 * 50
        // + 4 * 24 * 25 + 25 = 3625 values per set.
        if (l > 0)
            values += uint64_t(sizes[l]) * (uint64_t(sizes[l - 1]) + 1);
    }
    double learningRate, momentum;
    int32_t ignored;
    // Version 2 has one more int after the momentum, which is read only to step over it.
    if (!header.GetFinite(learningRate) || !header.GetFinite(momentum) ||
        (version == 2 && !header.Get(ignored)))
        return nullptr;
    // a weight set and a change set, and nothing after them
    if (header.Left() != 2 * values * sizeof(double))
        return nullptr;
    // every value is checked before the network is touched
    Reader check = header;
    // check is a copy with its own position, so header still stands at the first weight for the
    // reads below.
    for (uint64_t i = 0; i < 2 * values; ++i)
    {
        double value;
        if (!check.GetFinite(value))
            return nullptr;
    }
    // A new network passes to the caller on success. If Create fails, only one made here is
    // deleted.
    NeuralNetwork* target = network ? network : new NeuralNetwork;
    if (!target->Create(layerCount, sizes.data(), kLoadNetworkSeed, learningRate, momentum))
    {
        if (!network)
            delete target;
        return nullptr;
    }
    // Weights come before changes, as Serialize writes them. They replace Create's random weights
    // and zero changes; the results need no test because count and values were checked above.
    GetSet(header, *target, false);
    GetSet(header, *target, true);
    target->Prepare();
    return target;
}
