// The OpenCL program of the device network. Work items compute one neuron
// slot of one vector; a work group holds whole vectors, whose inputs it
// reads once into local memory.
#include "misc/NeuralNetworkOCL.h"

// Computes fully connected sigmoid layers in float, one work item per neuron slot. Weights lie per
// layer in a stride * stride block where input i of a neuron sits at neuron + i * stride, the
// order UploadWeights writes. Both layer kernels need a local size that is a whole number of
// vectors, otherwise first and neuron disagree; with size 16 and stride 32, item 35 is neuron 3 of
// vector 2 and uses slot 67. Local barriers suffice between steps because a group reads just its
// own vectors, and each item rereads the slot it wrote. CompactVectors then drops the padding.
const char NeuralNetworkKernelSource[] = R"CL(
// Neuron slot neuron of layer from count inputs held in scratch from first.
float Neuron(__global const float* weights, __global const float* biases, __local const float* scratch,
             int first, int stride, int layer, int neuron, int count)
{
    __global const float* w = weights + stride * stride * (layer - 1) + neuron;
    float sum = biases[stride * (layer - 1) + neuron];
    for (int i = 0; i < count; ++i)
        sum += w[i * stride] * scratch[first + i];
    return 1.0f / (1.0f + exp(-sum));
}

// One layer: current[t] from the previous layer's values of t's vector.
__kernel void CalcLayer(__global const float* weights, __global const float* biases, __local float* scratch,
                        __global const float* previous, __global float* current, int stride, int layer,
                        int previousSize)
{
    const int t = get_global_id(0);
    const int lid = get_local_id(0);
    const int neuron = t % stride;
    const int first = lid / stride * stride;
    scratch[lid] = previous[t];
    barrier(CLK_LOCAL_MEM_FENCE);
    current[t] = Neuron(weights, biases, scratch, first, stride, layer, neuron, previousSize);
}

// layerCount layers of size neuron slots each, alternating between the two
// buffers: even steps read buffer1 and write buffer2, odd steps the reverse.
__kernel void CalcMultiLayerWithSize(__global const float* weights, __global const float* biases,
                                     __local float* scratch, __global float* buffer1, __global float* buffer2,
                                     int stride, int startLayer, int layerCount, int size)
{
    const int t = get_global_id(0);
    const int lid = get_local_id(0);
    const int neuron = t % size;
    const int at = neuron + t / size * stride;
    const int first = lid / size * size;
    for (int step = 0; step < layerCount; ++step)
    {
        __global const float* in = (step & 1) ? buffer2 : buffer1;
        __global float* out = (step & 1) ? buffer1 : buffer2;
        scratch[lid] = in[at];
        barrier(CLK_LOCAL_MEM_FENCE);
        out[at] = Neuron(weights, biases, scratch, first, stride, startLayer + step, neuron, size);
        // every work item has read the scratch before the next step fills it
        barrier(CLK_LOCAL_MEM_FENCE);
    }
}

// Packs the first size values of every vector.
__kernel void CompactVectors(__global const float* in, __global float* out, int size, int stride)
{
    const int t = get_global_id(0);
    for (int k = 0; k < size; ++k)
        out[t * size + k] = in[t * stride + k];
}
)CL";
