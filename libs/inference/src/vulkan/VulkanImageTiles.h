// The tile processing of 8-bit images on a Vulkan session's device: rows and
// band live in device buffers as bytes in 32-bit words, every row starting
// on a word; each tile is converted, run and written back by shaders, and
// only the rows and the finished band cross to and from the processor.
#pragma once

#include "VulkanSession.h"
#include "inference/ImageTiles.h"

#include <map>
#include <utility>

namespace inference::vulkan
{

class VulkanImageTileRunner final : public ImageTileRunner
{
public:
    VulkanImageTileRunner(std::shared_ptr<Device> device, const VulkanNetwork& network, BufferPool& pool,
                          int scale);

    bool BeginRow(const uint8_t* rows, int width, int height, int samples, int bandWidth, int bandHeight,
                  std::string* error) override;
    bool RunTile(const ImageTile& tile, bool submit, std::string* error) override;
    bool FinishRow(uint8_t* band, std::string* error) override;

private:
    bool Staging(std::unique_ptr<Buffer>& buffer, size_t bytes, MemoryKind kind, std::string* error);
    const std::vector<Shape>* Shapes(int w, int h, std::string* error);

    std::shared_ptr<Device> m_device;
    const VulkanNetwork& m_network;
    RunBuffers m_buffers;
    Recorder m_recorder;
    int m_scale;
    std::map<std::pair<int, int>, std::vector<Shape>> m_shapes; // by network input size
    std::unique_ptr<Buffer> m_upload, m_download;
    int m_rows = -1, m_band = -1; // device buffers of the row being processed
    int m_width = 0, m_height = 0, m_samples = 0, m_bandWidth = 0, m_bandHeight = 0;
    size_t m_rowWords = 0, m_bandWords = 0;
};

} // namespace inference::vulkan
