// The device network: program, buffers, weight upload and the batch run.
#include "misc/NeuralNetworkOCL.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// Runs batches of vectors through the network on an OpenCL device, using float copies of the
// double weights. Create builds the program and buffers, Prepare uploads the weights, and RunBatch
// sends m_hostBatch, alternates two device buffers layer by layer and overwrites m_hostBatch with
// packed outputs. Prepare has to follow Create and any weight change before the next RunBatch,
// since the device sees only the uploaded copy. Vectors and weight blocks share one padded width,
// m_stride. m_ok gates the device path, while errors collect in m_errorText.
int RoundUp(int64_t n, int64_t step)
{
    // The sum is formed in 64 bits before the cast; 17 with step 16 gives 32, and 32 stays 32.
    return int((n + step - 1) / step * step);
}

// The largest divisor of n that is at most cap (at least 1).
size_t LargestDivisor(size_t n, size_t cap)
{
    // Counts down, so the first hit is the largest: n = 12 with cap 8 rejects 8 and 7 and returns
    // 6. With n = 0 the loop is skipped and the result is 1.
    for (size_t g = std::min(cap, n); g > 1; --g)
        if (n % g == 0)
            return g;
    return 1;
}

// bytes = a * b * c, false when that does not fit.
bool Bytes(uint64_t a, uint64_t b, uint64_t c, size_t& bytes)
{
    // Zero factors leave here because the overflow test below divides by b and c.
    if (a == 0 || b == 0 || c == 0)
    {
        bytes = 0;
        return true;
    }
    // Dividing the limit avoids the overflow being tested for, and a * b is evaluated only once
    // the first test has shown that it fits.
    if (a > SIZE_MAX / b || a * b > SIZE_MAX / c)
        return false;
    bytes = size_t(a * b * c);
    return true;
}

const char* BuildStatusName(cl_build_status status)
{
    switch (status)
    {
    case CL_BUILD_SUCCESS:
        return " buildstatus:CL_BUILD_SUCCESS ";
    case CL_BUILD_NONE:
        return " buildstatus:CL_BUILD_NONE ";
    case CL_BUILD_ERROR:
        return " buildstatus:CL_BUILD_ERROR ";
    case CL_BUILD_IN_PROGRESS:
        return " buildstatus:CL_BUILD_IN_PROGRESS ";
    }
    return " buildstatus:unknown ";
}

// Skips null handles and nulls the released one, so cleanup works after a partly failed setup and
// can be repeated.
template <typename T> void Release(cl_int (*release)(T), T& handle)
{
    if (handle)
        release(handle);
    handle = nullptr;
}

} // namespace

// Creates no device objects. The clamps keep the granularity at 1 or more, as the later divisions
// need. m_allocated and m_used copy m_optimal, so it must be declared before them in the class.
NeuralNetworkOCL::NeuralNetworkOCL(int optimal, int minimal, int granularity, OpenCLContext* context,
                                   const OpenCLDeviceInfo* device)
    : m_context(context), m_device(device), m_minimal(std::clamp(minimal, 1, kMaxParallelism)),
      m_optimal(std::clamp(optimal, 1, kMaxParallelism)), m_allocated(m_optimal), m_used(m_optimal),
      m_granularity(std::clamp(granularity, 1, kMaxParallelism))
{
}

NeuralNetworkOCL::~NeuralNetworkOCL()
{
    ReleaseAll();
}

void NeuralNetworkOCL::AppendError(const wxString& text)
{
    m_errorText += text;
}

bool NeuralNetworkOCL::Check(cl_int error)
{
    if (error == CL_SUCCESS)
        return true;
    AppendError(" " + OpenCLErrorName(error));
    return false;
}

// Returns false only when the base network can't be created. A device failure still returns true
// and shows in m_ok, with the reason in the error text.
bool NeuralNetworkOCL::Create(int layerCount, const int* sizes, int seed, double learningRate,
                              double momentum)
{
    // Frees the objects of an earlier Create, whose handles would otherwise be overwritten and
    // leaked.
    ReleaseAll();
    m_ok = false;
    if (!NeuralNetwork::Create(layerCount, sizes, seed, learningRate, momentum))
        return false;
    const int widest = *std::max_element(sizes, sizes + layerCount);
    // One stride serves every layer, so the kernels can locate any layer's weights by
    // multiplication; a widest layer of 20 gives 32.
    m_stride = RoundUp(widest, 16);
    // The order matters: the pointer tests guard the calls after them, and BuildProgram sets the
    // m_workGroup that AllocateWeightBuffers may lower.
    const bool ok = m_context && m_context->IsValid() && GetOpenCLFunctions() && BuildProgram() &&
                    AllocateBatchBuffers() && AllocateWeightBuffers();
    if (!ok)
    {
        AppendError(" " + (m_context ? m_context->GetStatusText() : wxString()));
        ReleaseAll();
    }
    m_ok = ok;
    // the processor network stands either way
    return true;
}

bool NeuralNetworkOCL::BuildProgram()
{
    const OpenCLFunctions& cl = *GetOpenCLFunctions();
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    const char* source = NeuralNetworkKernelSource;
    const size_t length = std::strlen(source);
    cl_int error = CL_SUCCESS;
    m_program = cl.CreateProgramWithSource(m_context->GetContext(), 1, &source, &length, &error);
    if (!Check(error))
        return false;
    const cl_device_id device = m_context->GetDevice();
    // Without a callback the build call waits for completion, so the kernels can be created right
    // after it.
    error = cl.BuildProgram(m_program, 1, &device, nullptr, nullptr, nullptr);
    if (error != CL_SUCCESS)
    {
        // Preset so that the message has a status even if the query writes none.
        cl_build_status status = CL_BUILD_ERROR;
        cl.GetProgramBuildInfo(m_program, device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status, nullptr);
        AppendError(BuildStatusName(status));
        AppendError("Error compiling OpenCL program.");
        AppendError(" " + OpenCLErrorName(error));
        return false;
    }
    m_calcLayer = cl.CreateKernel(m_program, "CalcLayer", &error);
    if (!Check(error))
        return false;
    m_calcMultiLayer = cl.CreateKernel(m_program, "CalcMultiLayerWithSize", &error);
    if (!Check(error))
        return false;
    m_compact = cl.CreateKernel(m_program, "CompactVectors", &error);
    if (!Check(error))
        return false;
    // One group size serves all three kernels, so the smallest kernel limit wins. A stride of 32
    // starts at 128, room for four vectors; a stride above 128 starts at one vector.
    uint64_t group = m_stride <= 128 ? 128 : uint64_t(m_stride);
    for (cl_kernel kernel : {m_calcLayer, m_calcMultiLayer, m_compact})
        group = std::min(group, m_context->GetKernelWorkGroupSize(kernel));
    m_workGroup = int(group);
    // CalcLayer needs at least one whole vector per group, since its items share that vector's
    // inputs through local memory.
    if (m_workGroup < m_stride)
    {
        AppendError(
            wxString::Format("MaxLocalWorkGroupSize too small for one of the kernels. (%d)", m_workGroup));
        return false;
    }
    return true;
}

// Sizes the host batch and both device buffers for m_allocated vectors of m_stride floats. After a
// failure, buffers already created stay in their members for ReleaseBatchBuffers to free.
bool NeuralNetworkOCL::AllocateBatchBuffers()
{
    size_t bytes = 0, floats = 0;
    if (!Bytes(uint64_t(m_stride), uint64_t(m_allocated), sizeof(float), bytes) ||
        !Bytes(uint64_t(m_stride), uint64_t(m_allocated), 1, floats))
    {
        AppendError(" Batch too large.");
        return false;
    }
    try
    {
        m_hostBatch.assign(floats, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        AppendError(" " + OpenCLErrorName(CL_OUT_OF_HOST_MEMORY));
        return false;
    }
    const OpenCLFunctions& cl = *GetOpenCLFunctions();
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    cl_int error = CL_SUCCESS;
    // Both buffers are readable and writable because they swap roles as input and output between
    // layers.
    m_batchA = cl.CreateBuffer(m_context->GetContext(), CL_MEM_READ_WRITE, bytes, nullptr, &error);
    if (!Check(error))
        return false;
    m_batchB = cl.CreateBuffer(m_context->GetContext(), CL_MEM_READ_WRITE, bytes, nullptr, &error);
    return Check(error);
}

bool NeuralNetworkOCL::AllocateWeightBuffers()
{
    // The input layer has no weights, hence one block fewer than there are layers.
    const uint64_t layers = uint64_t(GetLayerCount() - 1), s = uint64_t(m_stride);
    m_hostBiases.assign(size_t(s * layers), 0.0f);
    m_hostWeights.assign(size_t(s * s * layers), 0.0f);
    const uint64_t workItems = m_context->GetMaxWorkItemSize(0);
    if (workItems < s)
    {
        AppendError(
            wxString::Format("MaxLocalWorkGroupSize too small (%llu)", (unsigned long long)workItems));
        return false;
    }
    // Scratch takes one 4-byte float per work item, so a stride of 32 needs 128 bytes. This test
    // also ensures that the limit applied below can't push the group under one vector.
    const uint64_t local = m_context->GetLocalMemSize();
    if (local < 4 * s)
    {
        AppendError(wxString::Format("LocalMemSize too small (%llu)", (unsigned long long)local));
        return false;
    }
    // a work group's scratch must fit the local memory
    m_workGroup = int(std::min<uint64_t>(uint64_t(m_workGroup), local / 4));
    const uint64_t global = m_context->GetGlobalMemSize();
    // Each layer is counted as s * s weights plus s biases of 4 bytes, the input layer included: 3
    // layers with stride 32 require 12672 bytes.
    if (global < 4 * uint64_t(GetLayerCount()) * s * (s + 1))
    {
        AppendError(wxString::Format("GlobalMemSize too small (%llu)", (unsigned long long)global));
        return false;
    }
    const OpenCLFunctions& cl = *GetOpenCLFunctions();
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    cl_int error = CL_SUCCESS;
    // Read-only applies to the kernels; the host still fills the buffer in UploadWeights, and its
    // contents are undefined until then.
    m_biasBuffer = cl.CreateBuffer(m_context->GetContext(), CL_MEM_READ_ONLY,
                                   m_hostBiases.size() * sizeof(float), nullptr, &error);
    if (!Check(error))
        return false;
    m_weightBuffer = cl.CreateBuffer(m_context->GetContext(), CL_MEM_READ_ONLY,
                                     m_hostWeights.size() * sizeof(float), nullptr, &error);
    return Check(error);
}

// Does nothing once the device path is off. A failed upload turns it off, and it takes another
// Create to turn it on again.
void NeuralNetworkOCL::Prepare()
{
    if (m_ok && !UploadWeights())
        m_ok = false;
}

bool NeuralNetworkOCL::UploadWeights()
{
    const size_t s = size_t(m_stride);
    // Padding must be zero: CalcMultiLayerWithSize sums over the rounded-up width, and an unused
    // slot outputs 0.5, which only a zero weight cancels.
    std::fill(m_hostWeights.begin(), m_hostWeights.end(), 0.0f);
    std::fill(m_hostBiases.begin(), m_hostBiases.end(), 0.0f);
    for (int l = 1; l < GetLayerCount(); ++l)
    {
        const size_t n = size_t(GetLayerSize(l)), in = size_t(GetLayerSize(l - 1));
        const double* weights = GetWeights(l);
        const double* biases = GetBiases(l);
        float* w = &m_hostWeights[s * s * size_t(l - 1)];
        for (size_t j = 0; j < n; ++j)
        {
            m_hostBiases[s * size_t(l - 1) + j] = float(biases[j]);
            // Transposes from one row per neuron to one row per input. With in = 20 and s = 32,
            // neuron 2's weight for input 3 moves from index 43 to 98.
            for (size_t k = 0; k < in; ++k)
                w[j + k * s] = float(weights[j * in + k]);
        }
    }
    const OpenCLFunctions& cl = *GetOpenCLFunctions();
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    cl_command_queue queue = m_context->GetQueue();
    // Blocking writes let the host arrays be refilled as soon as the call returns.
    return Check(cl.EnqueueWriteBuffer(queue, m_weightBuffer, CL_TRUE, 0,
                                       m_hostWeights.size() * sizeof(float), m_hostWeights.data(), 0, nullptr,
                                       nullptr)) &&
           Check(cl.EnqueueWriteBuffer(queue, m_biasBuffer, CL_TRUE, 0, m_hostBiases.size() * sizeof(float),
                                       m_hostBiases.data(), 0, nullptr, nullptr));
}

void NeuralNetworkOCL::ReleaseBatchBuffers()
{
    const OpenCLFunctions* cl = GetOpenCLFunctions();
    if (cl)
    {
        IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
        Release(cl->ReleaseMemObject, m_batchA);
        Release(cl->ReleaseMemObject, m_batchB);
    }
    // The host copy is freed even when no OpenCL functions are available; clear alone would keep
    // its capacity.
    m_hostBatch.clear();
    m_hostBatch.shrink_to_fit();
}

void NeuralNetworkOCL::ReleaseAll()
{
    // Comes before the lock below because it takes the same lock itself.
    ReleaseBatchBuffers();
    const OpenCLFunctions* cl = GetOpenCLFunctions();
    if (!cl)
        return;
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    Release(cl->ReleaseMemObject, m_weightBuffer);
    Release(cl->ReleaseMemObject, m_biasBuffer);
    Release(cl->ReleaseKernel, m_calcLayer);
    Release(cl->ReleaseKernel, m_calcMultiLayer);
    Release(cl->ReleaseKernel, m_compact);
    Release(cl->ReleaseProgram, m_program);
}

// Rounds n up to the granularity, then fits it to the optimal and minimal counts. The minimum is
// applied last and so wins a conflict. With granularity 8, optimal 30 and minimal 10, a request
// for 50 becomes 56, then 24, while 3 becomes 8, then 16.
void NeuralNetworkOCL::SetAllocatedParallelism(int n)
{
    if (!m_ok)
        return;
    const int64_t g = m_granularity;
    int64_t a = RoundUp(std::max(n, 1), g);
    // The excess is rounded up to whole granules, so the result stays a multiple: 56 - 30 = 26
    // removes 32.
    if (a > m_optimal)
        a -= (a - m_optimal + g - 1) / g * g;
    if (a < m_minimal)
        a += (m_minimal - a + g - 1) / g * g;
    a = std::clamp<int64_t>(a, 1, kMaxParallelism);
    // An unchanged size keeps the buffers, the batch contents and m_used.
    if (a == m_allocated)
        return;
    // Freeing first avoids holding the old and new buffers at once; the batch contents are lost.
    ReleaseBatchBuffers();
    m_allocated = m_used = int(a);
    m_ok = AllocateBatchBuffers();
}

// Changes how many vectors a run uses without reallocating. Here the upper limit comes last, so
// m_used never exceeds m_allocated: with granularity 8 and 20 allocated, 30 becomes 32, then 16.
void NeuralNetworkOCL::SetParallelism(int n)
{
    if (!m_ok)
        return;
    const int64_t g = m_granularity;
    int64_t u = RoundUp(std::max(n, 1), g);
    if (u < m_minimal)
        u += (m_minimal - u + g - 1) / g * g;
    if (u > m_allocated)
        u -= (u - m_allocated + g - 1) / g * g;
    // an allocation below the granularity leaves no multiple of it
    m_used = u >= 1 ? int(u) : m_allocated;
}

// Only queues the kernel. The caller must hold the lock and pass a local size that divides the
// global one. No events link the runs, so the queue has to execute them in order.
bool NeuralNetworkOCL::Run(cl_kernel kernel, size_t global, size_t local)
{
    return Check(GetOpenCLFunctions()->EnqueueNDRangeKernel(m_context->GetQueue(), kernel, 1, nullptr,
                                                            &global, &local, 0, nullptr, nullptr));
}

// Expects m_used vectors in m_hostBatch, one every m_stride floats, and replaces them with outputs
// packed without gaps: with 3 outputs, vector 2 ends up at indices 6 to 8. A failure returns false
// but leaves m_ok set.
bool NeuralNetworkOCL::RunBatch()
{
    if (!m_ok || m_used < 1 || m_used > m_allocated)
        return false;
    const OpenCLFunctions& cl = *GetOpenCLFunctions();
    const size_t n = size_t(m_used), s = size_t(m_stride), w = size_t(m_workGroup);
    const int layers = GetLayerCount();
    const cl_int stride = m_stride;
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    cl_command_queue queue = m_context->GetQueue();
    if (!Check(cl.EnqueueWriteBuffer(queue, m_batchA, CL_TRUE, 0, s * n * sizeof(float), m_hostBatch.data(),
                                     0, nullptr, nullptr)))
        return false;
    bool ok = true;
    // Kernel arguments persist between runs, so the two shared buffers are set once, outside the
    // layer loop.
    for (cl_kernel kernel : {m_calcLayer, m_calcMultiLayer})
        ok = ok && Check(cl.SetKernelArg(kernel, 0, sizeof(cl_mem), &m_weightBuffer)) &&
             Check(cl.SetKernelArg(kernel, 1, sizeof(cl_mem), &m_biasBuffer));
    cl_mem input = m_batchA, output = m_batchB;
    // From here on, input names the buffer with the latest layer values. The branches advance l
    // themselves, by one layer or by a whole run.
    for (int l = 1; ok && l < layers;)
    {
        const int previous = GetLayerSize(l - 1);
        if (GetLayerSize(l) == previous)
        {
            int h = 0;
            // Gathers layers as wide as their predecessor into one kernel call. Sizes 20, 20, 20,
            // 5 give h = 2 at l = 1, leaving the last layer to CalcLayer.
            while (l + h < layers && GetLayerSize(l + h) == previous)
                ++h;
            const size_t d = size_t(RoundUp(previous, 16));
            // Vectors per group must divide n so that d * g divides d * n. With w = 128, d = 32
            // and n = 6 the cap is 4 and g becomes 3.
            const size_t g = LargestDivisor(n, std::max<size_t>(w / d, 1));
            const cl_int start = l, count = h, size = cl_int(d);
            // A size with a null pointer reserves local memory, here one float for each item of
            // the group.
            ok = Check(cl.SetKernelArg(m_calcMultiLayer, 2, d * g * sizeof(float), nullptr)) &&
                 Check(cl.SetKernelArg(m_calcMultiLayer, 3, sizeof(cl_mem), &input)) &&
                 Check(cl.SetKernelArg(m_calcMultiLayer, 4, sizeof(cl_mem), &output)) &&
                 Check(cl.SetKernelArg(m_calcMultiLayer, 5, sizeof(cl_int), &stride)) &&
                 Check(cl.SetKernelArg(m_calcMultiLayer, 6, sizeof(cl_int), &start)) &&
                 Check(cl.SetKernelArg(m_calcMultiLayer, 7, sizeof(cl_int), &count)) &&
                 Check(cl.SetKernelArg(m_calcMultiLayer, 8, sizeof(cl_int), &size)) &&
                 Run(m_calcMultiLayer, d * n, d * g);
            l += h;
            // an odd run ends in the second buffer
            if (h & 1)
                std::swap(input, output);
        }
        else
        {
            // Uses the full stride, not the layer width, because CalcLayer derives vector and
            // neuron from it.
            const size_t g = LargestDivisor(n, std::max<size_t>(w / s, 1));
            const cl_int layer = l, previousSize = previous;
            ok = Check(cl.SetKernelArg(m_calcLayer, 2, s * g * sizeof(float), nullptr)) &&
                 Check(cl.SetKernelArg(m_calcLayer, 3, sizeof(cl_mem), &input)) &&
                 Check(cl.SetKernelArg(m_calcLayer, 4, sizeof(cl_mem), &output)) &&
                 Check(cl.SetKernelArg(m_calcLayer, 5, sizeof(cl_int), &stride)) &&
                 Check(cl.SetKernelArg(m_calcLayer, 6, sizeof(cl_int), &layer)) &&
                 Check(cl.SetKernelArg(m_calcLayer, 7, sizeof(cl_int), &previousSize)) &&
                 Run(m_calcLayer, s * n, s * g);
            l += 1;
            std::swap(input, output);
        }
    }
    const cl_int outputs = GetOutputCount();
    // a local size that divides the vector count
    size_t local = w;
    // Tries steps of 32 first while staying above the output count, then single steps, which end
    // at 1 at the latest. For n = 48, w = 128 and 3 outputs it goes 96, 64, 32 and settles on 24.
    while (n % local != 0 && local > 32 && local - 32 > size_t(outputs))
        local -= 32;
    while (n % local != 0)
        --local;
    // Packs into the other buffer, since packing in place could overwrite values that other work
    // items still have to read.
    ok = ok && Check(cl.SetKernelArg(m_compact, 0, sizeof(cl_mem), &input)) &&
         Check(cl.SetKernelArg(m_compact, 1, sizeof(cl_mem), &output)) &&
         Check(cl.SetKernelArg(m_compact, 2, sizeof(cl_int), &outputs)) &&
         Check(cl.SetKernelArg(m_compact, 3, sizeof(cl_int), &stride)) && Run(m_compact, n, local) &&
         Check(cl.Finish(queue)) &&
         Check(cl.EnqueueReadBuffer(queue, output, CL_TRUE, 0, n * size_t(outputs) * sizeof(float),
                                    m_hostBatch.data(), 0, nullptr, nullptr));
    return ok;
}
