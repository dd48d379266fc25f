// Feeds arbitrary captures (header fields and pixels) to every scan and table of the calibration.

#include "ImageCalib.h"
#include "cmn.h"
#include "cmn_images.h"

#include <cstdint>
#include <cstring>
#include <vector>

using SXEngine::CImageCalib;
namespace calib = SXEngine::calib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CImageCalib* analysis = [] {
        cmnDisableLog();
        return new CImageCalib(nullptr, nullptr);
    }();
    if (size < 8)
        return 0;
    // Header fields from the input; the buffer always holds the image size the header gives, as the
    // capture buffers of the calibration do.
    const int32_t width = int32_t(data[0] | data[1] << 8) - 8;
    const int32_t height = int32_t(data[2] | data[3] << 8) - 8;
    const uint32_t rowExtra = data[4] % 8;
    const uint32_t rows = height > 0 ? uint32_t(height) : 1;
    const uint32_t stride = (width > 0 ? uint32_t(width) : 0) + rowExtra - (data[5] & 1);
    uint64_t imageSize = uint64_t(stride) * rows;
    if (imageSize > (4u << 20))
        return 0;
    std::vector<unsigned char> dib(calib::kDibHeader + size_t(imageSize) + 1);
    auto* header = reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data());
    header->biSize = 40;
    header->biWidth = width;
    header->biHeight = height;
    header->biBitCount = 8;
    header->biSizeImage = uint32_t(imageSize);
    for (size_t i = 0; i < imageSize; ++i)
        dib[calib::kDibHeader + i] = data[6 + i % (size - 6)];

    SXEngine::_tagResults results;
    int max = 0, min = 0, count = 0, sum = 0;
    analysis->ImageScan(dib.data(), data[5] & 2, 8, 200, &results, &max, &min);
    analysis->ImageScanNEW(dib.data(), data[5] & 4, 8, 200, &results, &max, &min);
    analysis->BlackImageScan(dib.data(), data[5] >> 4, &count, nullptr, nullptr);
    analysis->GetMinMaxFromCISProfile(dib.data(), &max, &min, data[6], 0);
    char black[calib::kSensorPixels];
    int length = int(calib::kSensorPixels);
    analysis->ImageCompensation(dib.data(), black, &length, &sum, 0);
    analysis->ApplyCompensation(dib.data(), black, &length);
    unsigned char white[calib::kSensorPixels];
    length = int(calib::kSensorPixels);
    analysis->ImageGainCompensation(dib.data(), white, &length, 255);
    analysis->ApplyGainCompensation(dib.data(), white, length);
    std::vector<unsigned char> rgbw(4 * calib::kSensorPixels);
    length = int(rgbw.size());
    analysis->ImageGainCompensationRGBW(data[5] & 8 ? 1 : 0, dib.data(), rgbw.data(), &length, 255);
    return 0;
}
