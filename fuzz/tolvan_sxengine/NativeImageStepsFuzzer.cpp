// The compression thread's cropping, extractions and reductions on arbitrary native headers, sizes,
// offsets and group sizes. The block always holds what its header's image size announces (the
// transfer thread bounds that); every other field is taken as it comes.

#include "ImageSteps.h"
#include "cmn.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    template <class T>
    T Take() {
        T value{};
        uint8_t bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && m_At < m_Size; ++i)
            bytes[i] = m_Data[m_At++];
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    void Fill(uint8_t* target, size_t count) {
        const size_t left = m_Size - m_At;
        for (size_t i = 0; i < count && left > 0; ++i)
            target[i] = m_Data[m_At + i % left];
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
};

// Header and palette of bitCount, then imageSize bytes.
std::vector<uint8_t> Block(Input& in, int32_t width, int32_t height, uint16_t bits, uint32_t imageSize) {
    const size_t palette = bits <= 8 ? size_t(4) << bits : 0;
    std::vector<uint8_t> block(40 + palette + imageSize);
    auto* h = reinterpret_cast<tagBITMAPINFOHEADER*>(block.data());
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = bits;
    h->biSizeImage = imageSize;
    in.Fill(block.data() + 40 + palette, imageSize);
    return block;
}

void Free(unsigned char*& block) {
    cmnFree(block);
    block = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int32_t width = in.Take<int32_t>();
    const int32_t height = in.Take<int16_t>();
    const uint32_t imageSize = in.Take<uint32_t>() % 200000;
    const int offset = in.Take<int16_t>();
    const int group = in.Take<uint8_t>() % 6;
    const unsigned long front = in.Take<uint8_t>() & 1;
    const unsigned char channel = in.Take<uint8_t>();
    const unsigned int code = in.Take<uint8_t>() % 5;
    std::vector<uint8_t> native = Block(in, width, height, 8, imageSize);

    tagRECT rect{};
    int lineOffset = 0;
    SXEngine::imageCropping(native.data(), &rect, &lineOffset, group, front);

    unsigned char* out = nullptr;
    SXEngine::extractGrayLevel300FromMicrOcrLight(front, native.data(), &out, offset);
    Free(out);
    SXEngine::extractGrayLevel200FromMicrOcrLight(front, native.data(), &out, offset);
    Free(out);
    SXEngine::extractGrayLevel100FromMicrOcrLight(front, native.data(), &out, offset);
    Free(out);
    SXEngine::extractIR200FromMicrOcrLight(front, native.data(), &out, offset);
    Free(out);
    SXEngine::extractTrueColorFromRGB200(front, native.data(), &out, offset, 200);
    Free(out);
    SXEngine::extractGrayLevelFromRGB200(front, native.data(), &out, offset, channel, 300);
    Free(out);

    // The reductions read the same bytes as a packed DIB of 8 or 24 bits.
    for (uint16_t bits : {uint16_t(8), uint16_t(24)}) {
        std::vector<uint8_t> dib = Block(in, width % 4096, height, bits, imageSize);
        if (bits == 8)
            SXEngine::reduceImgDpi(nullptr, code, dib.data(), &out);
        else
            SXEngine::reduceTrueColorImgDpi(nullptr, code, dib.data(), &out);
        if (code != 0)
            Free(out);
        int length = 0;
        if (SXEngine::buildBMP(dib.data(), &out, &length, bits == 8))
            Free(out);
    }
    return 0;
}
