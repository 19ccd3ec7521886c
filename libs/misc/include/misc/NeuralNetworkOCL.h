// The scaling network evaluated many input vectors at a time on an OpenCL
// device. The forward pass on the processor stays as inherited; the batch
// operations write a host array of input vectors to the device, run the
// layers as kernels (runs of equal-sized layers in one launch) and read the
// packed results back.
//
// Device layout, with S the largest layer size rounded up to 16: the bias of
// neuron j of layer l at S * (l - 1) + j, its weight from input k at
// S * S * (l - 1) + j + k * S; slots beyond a layer's size are 0. Input
// vector v occupies floats v * S .. v * S + S - 1 of the host batch array;
// after a batch the array holds the results packed, vector v at
// v * output count.
//
// Every failure is appended to the error text. While the device set-up has
// not succeeded (IsOk false) the network reports parallelism 1, which
// callers read as "no batch support", and must not run batches.
#pragma once

#include "misc/NeuralNetwork.h"

#include "wxfuncs/OpenCLManager.h"

#include <wx/string.h>

#include <vector>

// The program of the kernels CalcLayer, CalcMultiLayerWithSize and CompactVectors.
extern const char NeuralNetworkKernelSource[];

class NeuralNetworkOCL : public NeuralNetwork
{
public:
    // Batch sizes are multiples of granularity between minimal and optimal
    // (see SetAllocatedParallelism). The context (owned by the caller) must
    // outlive the network; device is the entry it was made for, or null.
    NeuralNetworkOCL(int optimal, int minimal, int granularity, OpenCLContext* context,
                     const OpenCLDeviceInfo* device);
    ~NeuralNetworkOCL() override;

    // The processor network, then the program, batch buffers and weight
    // buffers on the device.
    bool Create(int layerCount, const int* sizes, int seed, double learningRate, double momentum) override;
    // Uploads the weights in the device layout.
    void Prepare() override;
    int GetAllocatedParallelism() override { return m_ok ? m_allocated : 1; }
    int GetOptimalParallelism() override { return m_ok ? m_optimal : 1; }
    int GetMinimalParallelism() override { return m_ok ? m_minimal : 1; }
    float* GetInputBuffer() override { return m_hostBatch.empty() ? nullptr : m_hostBatch.data(); }
    int GetInputStride() override { return m_stride; }
    float* GetOutputBuffer() override { return GetInputBuffer(); }
    // Evaluates the first GetUsedParallelism vectors; false (with the reason
    // appended to the error text) when OpenCL fails, and always when not ok.
    bool RunBatch() override;
    // a = n rounded up to the granularity, lowered by it to at most optimal,
    // then raised by it to at least minimal; the batch buffers are made anew
    // for a when it differs from the current allocation.
    void SetAllocatedParallelism(int n) override;
    // The vectors the next batches evaluate: n rounded up to the granularity,
    // at least minimal, at most the allocation.
    void SetParallelism(int n) override;

    bool IsOk() const { return m_ok; }
    const wxString& GetErrorText() const { return m_errorText; }
    const OpenCLDeviceInfo* GetDevice() const { return m_device; }
    int GetUsedParallelism() const { return m_used; }
    int GetWorkGroupSize() const { return m_workGroup; }

    // The largest batch a network allocates.
    static constexpr int kMaxParallelism = 1 << 20;

private:
    bool BuildProgram();
    bool AllocateBatchBuffers();
    bool AllocateWeightBuffers();
    bool UploadWeights();
    void ReleaseBatchBuffers();
    void ReleaseAll();
    void AppendError(const wxString& text);
    // Appends " " and the OpenCL error's name; true for CL_SUCCESS.
    bool Check(cl_int error);
    bool Run(cl_kernel kernel, size_t global, size_t local);

    OpenCLContext* m_context;
    const OpenCLDeviceInfo* m_device;
    bool m_ok = false;
    int m_stride = 0;
    int m_workGroup = 0;
    cl_program m_program = nullptr;
    cl_kernel m_calcLayer = nullptr, m_calcMultiLayer = nullptr, m_compact = nullptr;
    cl_mem m_weightBuffer = nullptr, m_biasBuffer = nullptr;
    cl_mem m_batchA = nullptr, m_batchB = nullptr;
    std::vector<float> m_hostWeights, m_hostBiases, m_hostBatch;
    int m_minimal, m_optimal, m_allocated, m_used;
    int m_granularity;
    wxString m_errorText;
};
