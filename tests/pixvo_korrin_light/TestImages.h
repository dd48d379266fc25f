#pragma once
// One-line and small images for the light and shading tests.
#include "MrlIp/Img.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace light_test {

using Mrl::PIXEL_ORDER;
using Mrl::PLANE_ORDER;

template <typename T>
inline Mrl::Pixvo::CImg image(long width, long height, long spp, unsigned long order, const std::vector<T>& data,
                              long dpi = 300) {
    Mrl::Pixvo::CImg out;
    EXPECT_TRUE(out.createImg(width, height, 8 * sizeof(T), spp, order, dpi, dpi));
    EXPECT_EQ(out.getImageSize(), data.size() * sizeof(T));
    std::memcpy(out.getImage(), data.data(), std::min<size_t>(out.getImageSize(), data.size() * sizeof(T)));
    return out;
}

// A 16-bit image of `height` lines from its words.
inline Mrl::Pixvo::CImg line16(const std::vector<uint16_t>& words, long spp = 3, unsigned long order = PIXEL_ORDER,
                               long height = 1, long dpi = 300) {
    return image<uint16_t>(long(words.size()) / spp / height, height, spp, order, words, dpi);
}

inline std::vector<uint16_t> words(const Mrl::Pixvo::CImg& image) {
    const auto* p = reinterpret_cast<const uint16_t*>(image.getImage());
    return std::vector<uint16_t>(p, p + image.getImageSize() / 2);
}

inline std::vector<uint8_t> bytes(const Mrl::Pixvo::CImg& image) {
    return std::vector<uint8_t>(image.getImage(), image.getImage() + image.getImageSize());
}

} // namespace light_test
