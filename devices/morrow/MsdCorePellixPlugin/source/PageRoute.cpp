#include "PageRoute.h"

#include <cstdio>

namespace msdcore {

namespace {

std::string JsonText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

long Depth(long bps, long spp) {
    long depth = 0;
    return __builtin_mul_overflow(bps, spp, &depth) ? -1 : depth;
}

long Depth(const tagMRLIMAGEINFO& record) {
    return Depth(long(record.lBps), long(record.lSpp));
}

long Metric(long bps, long spp) {
    const long depth = Depth(bps, spp);
    return depth == 1 ? 0 : depth == 8 ? 3 : 4;
}

const char* Extension(long depth, long format) {
    if (depth == 1)
        return format == 8 ? "bmp" : "tif";
    if (depth == 8 || depth == 24)
        return format == 2 ? "jpg" : format == 8 ? "bmp" : "tif";
    return "tif";
}

std::string PageDescription(const tagMRLIMAGEINFO& record) {
    char description[256];
    std::snprintf(description, sizeof description,
                  "{\"width\":%ld,\"height\":%ld,\"sync\":%ld,\"xdpi\":%ld,\"ydpi\":%ld,\"metric\":%ld}",
                  long(record.lWidth), long(record.lHeight), long(record.lSync), long(record.lXResolution),
                  long(record.lYResolution), Metric(long(record.lBps), long(record.lSpp)));
    return description;
}

std::string FilingRequest(const std::string& path) {
    return "{\"version\":1,\"page\":{\"filters\":{\"Filing\":{\"path\":\"" + JsonText(path) +
           "\",\"fileformat\":\"auto\",\"option\":{\"jpegcomp\":true}}}}}";
}

} // namespace msdcore
