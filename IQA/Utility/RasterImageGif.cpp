// GIF through giflib, one image (frame) of the file; every image is walked to count them.

#include "Utility/RasterImage.h"
#include "Utility/RasterImageCodec.h"

#include <gif_lib.h>

#include <cctype>
#include <cstring>
#include <vector>

using RasterCodec::Colour;

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int ReadData(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (count <= 0)
        return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(count), reader->size - reader->position);
    std::memcpy(out, reader->data + reader->position, n);
    // The signature is taken in either letter case; giflib wants it upper case.
    for (size_t i = reader->position; i < 3 && i < reader->position + n; ++i)
        out[i - reader->position] = static_cast<GifByteType>(std::toupper(out[i - reader->position]));
    reader->position += n;
    return static_cast<int>(n);
}

// More images than this end the walk.
constexpr int MaxImages = 4096;

bool SkipImageData(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

} // namespace

bool RasterImage::DecodeGif(const uint8_t* data, size_t size) {
    MemoryReader reader{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadData, &error);
    if (gif == nullptr)
        return false;
    int images = 0;
    bool decoded = false, failed = false;
    try {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        while (!failed && images < MaxImages && DGifGetRecordType(gif, &type) != GIF_ERROR &&
               type != TERMINATE_RECORD_TYPE) {
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* extension = nullptr;
                bool read = DGifGetExtension(gif, &code, &extension) != GIF_ERROR;
                while (read && extension != nullptr)
                    read = DGifGetExtensionNext(gif, &extension) != GIF_ERROR;
                if (!read)
                    break;
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE)
                continue;
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                break;
            const int index = images++;
            if (index != m_Frame) {
                if (!SkipImageData(gif))
                    break;
                continue;
            }
            const GifImageDesc& desc = gif->Image;
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (map == nullptr || map->ColorCount <= 0 || map->Colors == nullptr || desc.Width <= 0 ||
                desc.Height <= 0 || !WithinLimits(static_cast<uint64_t>(desc.Width), static_cast<uint64_t>(desc.Height))) {
                failed = true;
                break;
            }
            std::vector<Colour> palette;
            for (int i = 0; i < map->ColorCount; ++i)
                palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
            const uint32_t width = static_cast<uint32_t>(desc.Width), height = static_cast<uint32_t>(desc.Height);
            const uint16_t bpp = RasterCodec::PaletteOutputBpp(map->BitsPerPixel, palette.data(), palette.size());
            if (!Allocate(width, height, bpp)) {
                failed = true;
                break;
            }
            if (bpp == 1)
                for (uint32_t i = 0; i < 2; ++i) {
                    const Colour& c = palette[i < palette.size() ? i : 0];
                    SetPaletteColor(i, {c.b, c.g, c.r, 0});
                }
            // Rows come in their stored order: four passes for an interlaced image.
            std::vector<uint32_t> order;
            if (desc.Interlace) {
                const uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (uint32_t y = starts[pass]; y < height; y += steps[pass])
                        order.push_back(y);
            } else {
                for (uint32_t y = 0; y < height; ++y)
                    order.push_back(y);
            }
            std::vector<GifPixelType> line(width);
            for (uint32_t y : order) {
                if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR) {
                    failed = true;
                    break;
                }
                uint8_t* row = RowFromTop(y);
                if (bpp == 1) {
                    for (uint32_t x = 0; x < width; ++x)
                        if (line[x] & 1)
                            row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                } else {
                    RasterCodec::MapIndices(line.data(), width, palette.data(), palette.size(), bpp, row);
                }
            }
            decoded = !failed;
        }
    } catch (...) {
        failed = true;
    }
    DGifCloseFile(gif, &error);
    m_NumFrames = images;
    return decoded && !failed;
}
