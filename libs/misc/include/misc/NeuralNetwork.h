// A small fully connected feed-forward network of logistic units, evaluated
// in double precision on the processor: the network of the adaptive scaling
// filters, and the processor reference of the networks that evaluate many
// input vectors at once on other devices (the batch operations below, which
// this network answers as "no batch support": allocated parallelism 1).
//
// Layer 0 is the input; layer l (1 .. N - 1) has size[l] neurons, each with
// size[l - 1] weights and a bias. One network object is used by one thread
// at a time.
#pragma once

#include <cstdint>
#include <vector>

class NeuralNetworkBase
{
public:
    virtual ~NeuralNetworkBase();

    // One back-propagation step with momentum towards targets.
    virtual void Train(const double* inputs, const double* targets) = 0;
    // The forward pass; the outputs stay valid until the next pass.
    virtual const double* Forward(const double* inputs) = 0;
    virtual const double* Forward(const float* inputs) = 0;
    // Batched evaluation: how many vectors one batch holds, and its buffers.
    virtual int GetAllocatedParallelism() = 0;
    virtual int GetOptimalParallelism() = 0;
    virtual int GetMinimalParallelism() = 0;
    virtual float* GetInputBuffer() = 0;
    virtual int GetInputStride() = 0;
    virtual float* GetOutputBuffer() = 0;
    virtual bool RunBatch() = 0;
    // Builds the network with random weights; false for a shape it cannot hold.
    virtual bool Create(int layerCount, const int* sizes, int seed, double learningRate, double momentum) = 0;
    // Writes the serialised form after a length int into buffer (when given);
    // returns its byte count plus 4, the size a buffer needs.
    virtual int Serialize(int* buffer) = 0;
    // Called after the weights changed.
    virtual void Prepare() = 0;
    virtual int GetInputCount() const = 0;
    virtual int GetOutputCount() const = 0;
    virtual void SetAllocatedParallelism(int n) = 0;
    virtual void SetParallelism(int n) = 0;
};

class NeuralNetwork : public NeuralNetworkBase
{
public:
    // The shape a network may have: 2 to kMaxLayers layers of 1 to
    // kMaxLayerSize neurons.
    static constexpr int kMaxLayers = 64;
    static constexpr int kMaxLayerSize = 65536;

    NeuralNetwork() = default;
    ~NeuralNetwork() override;

    void Train(const double* inputs, const double* targets) override;
    const double* Forward(const double* inputs) override;
    const double* Forward(const float* inputs) override;
    int GetAllocatedParallelism() override { return 1; }
    int GetOptimalParallelism() override { return 1; }
    int GetMinimalParallelism() override { return 1; }
    float* GetInputBuffer() override { return nullptr; }
    int GetInputStride() override { return 0; }
    float* GetOutputBuffer() override { return nullptr; }
    bool RunBatch() override { return false; }
    // Weights and biases drawn in order (layer, neuron, inputs then bias) from
    // a RandomGen seeded with seed, each in [-1, 1); changes zero. Builds the
    // sigmoid table if needed.
    bool Create(int layerCount, const int* sizes, int seed, double learningRate, double momentum) override;
    int Serialize(int* buffer) override;
    void Prepare() override {}
    int GetInputCount() const override { return m_layerCount > 0 ? m_sizes[0] : 0; }
    int GetOutputCount() const override { return m_layerCount > 0 ? m_sizes[m_layerCount - 1] : 0; }
    void SetAllocatedParallelism(int) override {}
    void SetParallelism(int) override {}

    int GetLayerCount() const { return m_layerCount; }
    int GetLayerSize(int layer) const { return m_sizes[layer]; }
    double GetLearningRate() const { return m_learningRate; }
    double GetMomentum() const { return m_momentum; }
    // Layer l >= 1: weight k of neuron j at [j * size[l - 1] + k]; one bias per neuron.
    double* GetWeights(int layer) { return m_weights[layer].data(); }
    const double* GetWeights(int layer) const { return m_weights[layer].data(); }
    double* GetBiases(int layer) { return m_biases[layer].data(); }
    const double* GetBiases(int layer) const { return m_biases[layer].data(); }
    // What the last training step added (momentum memory), in the same layout.
    double* GetWeightChanges(int layer) { return m_weightChanges[layer].data(); }
    double* GetBiasChanges(int layer) { return m_biasChanges[layer].data(); }
    const double* GetWeightChanges(int layer) const { return m_weightChanges[layer].data(); }
    const double* GetBiasChanges(int layer) const { return m_biasChanges[layer].data(); }
    // The last activations of a layer (layer 0: the inputs).
    const double* GetOutputs(int layer) const { return m_outputs[layer].data(); }

private:
    void ForwardLayers();

    int m_layerCount = 0;
    std::vector<int> m_sizes;
    std::vector<std::vector<double>> m_outputs;
    std::vector<std::vector<double>> m_deltas;
    std::vector<std::vector<double>> m_weights;
    std::vector<std::vector<double>> m_biases;
    std::vector<std::vector<double>> m_weightChanges;
    std::vector<std::vector<double>> m_biasChanges;
    double m_learningRate = 0;
    double m_momentum = 0;
};

// Reads a serialised network (its length field first) of at most size bytes
// into network, or into a new network when network is null, and calls
// Prepare. Null when the bytes are no complete network of a valid shape
// (a given network is then left as it was).
NeuralNetwork* LoadNeuralNetwork(const void* blob, uint64_t size, NeuralNetwork* network = nullptr);

// The seed LoadNeuralNetwork creates networks with before it reads the weights.
inline constexpr int kLoadNetworkSeed = 305419896;
