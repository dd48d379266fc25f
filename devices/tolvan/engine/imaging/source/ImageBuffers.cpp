#include "ImageBuffers.h"

#include <cstdio>

std::atomic<const char*> ehErrorMessage{nullptr};

bool BitmapInfoToImageContainer(tagBITMAPINFO* dib, TImageContainer* view) {
    const tagBITMAPINFOHEADER& header = dib->bmiHeader;
    if (header.biWidth < 1 || header.biHeight < 1) {
        tolvan::imaging::SetLastError("Invalid image size");
        return false;
    }
    if (!tolvan::imaging::PixelsPlaceable(header)) {
        tolvan::imaging::SetLastError("Unsupported pixel format");
        return false;
    }
    int bytesPerPixel = 0;
    long paletteBytes = 0;
    switch (header.biBitCount) {
    case 8:
        bytesPerPixel = 1;
        paletteBytes = header.biClrUsed != 0 ? long(header.biClrUsed) * 4 : 1024;
        break;
    case 24:
        bytesPerPixel = 3;
        break;
    case 32:
        bytesPerPixel = 4;
        break;
    default:
        tolvan::imaging::SetLastError("Unsupported pixel format");
        return false;
    }
    view->width = header.biWidth;
    view->height = header.biHeight;
    view->bytesPerPixel = bytesPerPixel;
    const long long stride = static_cast<long long>(header.biWidth) * bytesPerPixel;
    if (stride > 0x7FFFFFFF) {
        tolvan::imaging::SetLastError("Invalid image size");
        return false;
    }
    view->stride = static_cast<int32_t>(stride);
    view->data = reinterpret_cast<unsigned char*>(dib) + header.biSize + paletteBytes;
    return true;
}

int ehShowLastError() {
    const char* text = ehErrorMessage.load(std::memory_order_acquire);
    return std::fprintf(stderr, "\n\nehShowLastError Error=%s\n\n", text != nullptr ? text : "");
}
