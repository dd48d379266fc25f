// Noise filters over a rectangle of a 1-bit image, in place.
#pragma once

#include <cstdint>

#include "GlyvonRec.h"

// Writable image: the filters change the rectangle's bits only.
struct FilterImage {
    uint8_t* pixels;
    int32_t row_bytes;
};

GLYVON_LOCAL int o_gyo_filter(const FilterImage* image, const RecRect* rect);
GLYVON_LOCAL int o_clean_up(const FilterImage* image, const RecRect* rect);
GLYVON_LOCAL int o_check_filter(const FilterImage* image, const RecRect* rect);
GLYVON_LOCAL int o_noise_reduction(const FilterImage* image, const RecRect* rect);
GLYVON_LOCAL int o_noise_reduction_thin(const FilterImage* image, const RecRect* rect);
GLYVON_LOCAL int o_remove_isolated_image(const FilterImage* image, const RecRect* rect);
