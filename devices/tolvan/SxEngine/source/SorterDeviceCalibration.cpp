// The device object's side of the image-sensor calibration: its calibration object, the full
// calibration, the automatic offset calibration at the start of feeding, and the capture read.

#include "SorterDevice.h"

#include "EventLog.h"
#include "SxConfigurationData.h"
#include "cmn_images.h"
#include "UsbDeviceMac.h"

#include <cstring>

namespace SXEngine {

namespace {
constexpr const char* kCalibrationSource = "source/sorterdevice.cpp";
constexpr unsigned int kNativeBufferSize = 12582912;
} // namespace

#define CALIB_LOG(kind, ...) addEntry(kCalibrationSource, __LINE__, kind, __VA_ARGS__)

void SorterDevice::createImageCalib() {
    m_pImageCalib.reset(new CImageCalib(mEventLog, const_cast<char*>(m_pConfig->getImageCalibResultsReport())));
    m_pImageCalib->SetSorterDevicePtr(this);
}

void SorterDevice::setAcquisitionResolutions(unsigned int front, unsigned int rear) {
    m_dwFrontResolution = front;
    m_dwRearResolution = rear;
}

bool SorterDevice::imageCalibration() {
    // Flash tables and the Plus resolution message exist only on the Plus: the MSX is refused before
    // anything reaches the scanner.
    if (!isPlus()) {
        CALIB_LOG(ERROR, "ImageCalibration: not available on this model");
        m_dwLastError.store(323);
        return false;
    }
    return m_pImageCalib->ImageCalibration(1, 1) != 0;
}

void SorterDevice::imageAutoCalibration() {
    const unsigned int front = m_dwFrontResolution, rear = m_dwRearResolution;
    const unsigned int started = cmnGetTickCount();
    m_pImageCalib->mAutoCalibRunning = 1;
    int offsets[3] = {};
    const unsigned long result = m_pImageCalib->OffsetCalibration(offsets, 1, 1);
    CALIB_LOG(MESS, "Offset calibration result Success %d, %d, %d (%.1f ms)", int(result), offsets[0], offsets[1],
            double(cmnGetTickCount() - started));
    setAutoOffsets(result != 0, offsets[0], offsets[1], offsets[2]);
    m_pImageCalib->mAutoCalibRunning = 0;
    m_dwFrontResolution = front;
    m_dwRearResolution = rear;
}

void SorterDevice::autoCalibrationAtStart() {
    if (!m_pConfig->isAutoCalibEnabled())
        return;
    m_pImageCalib->mMsxPlus = isPlus() ? 1 : 0;
    const unsigned int now = cmnGetTickCount();
    const unsigned int last = m_dwLastAutoCalibTick.load();
    if (last == 0 || now - last > m_pConfig->getAutoCalibFrequency()) {
        imageAutoCalibration();
        // 0 means never: a clock that reads 0 here still counts as a run.
        m_dwLastAutoCalibTick = now != 0 ? now : 1;
    }
}

bool SorterDevice::getAutoOffsets(int offsets[3]) const {
    if (!m_bAutoOffsetValid)
        return false;
    std::memcpy(offsets, m_AutoOffsets, sizeof m_AutoOffsets);
    return true;
}

bool SorterDevice::readCalibrationCapture(unsigned char side, unsigned char* dib, unsigned int capacity) {
    unsigned int size = 0;
    if ((side != 1 && side != 2) || dib == nullptr || !readImageSize(side, &size, 0) || size == 0) {
        CALIB_LOG(ERROR, "ReadImageSize failed (%d,%d,%d)", side, 0, int(size));
        return false;
    }
    CALIB_LOG(MESS, "TRASF Image size %d", int(size));
    const unsigned int resolution = side == 1 ? m_dwFrontResolution : m_dwRearResolution;
    unsigned int lineWidth = 1280, pelsPerMetre = 11811;
    unsigned long long lines = 16ull * size;
    if (resolution == 100) {
        lineWidth = 426;
        pelsPerMetre = 3937;
        lines = isPlus() ? lines / 3 : lines / 2;
    } else if (resolution == 200) {
        lineWidth = 852;
        pelsPerMetre = 7874;
        if (isPlus())
            lines = lines * 2 / 3;
    }
    // A size the scanner announces is never trusted beyond the native buffer or the caller's DIB.
    const unsigned long long wanted = lines * lineWidth;
    if (capacity < calib::kDibHeader || wanted == 0 || wanted > kNativeBufferSize ||
        wanted > capacity - calib::kDibHeader) {
        CALIB_LOG(ERROR, "ReadImageSize failed (%d,%d,%d)", side, 1, int(size));
        return false;
    }
    auto* header = reinterpret_cast<tagBITMAPINFOHEADER*>(dib);
    std::memset(header, 0, sizeof *header);
    header->biSize = 40;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biXPelsPerMeter = header->biYPelsPerMeter = int32_t(pelsPerMetre);
    unsigned char* palette = dib + 40;
    for (unsigned int i = 0; i < 256; ++i) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = (unsigned char)i;
        palette[4 * i + 3] = 0;
    }
    unsigned char* native = m_pAcqBuffer[0];
    unsigned int received = 0;
    if (!readAcquiredData(side, resolution, native, unsigned(wanted), &received)) {
        CALIB_LOG(ERROR, "ReadAcquiredData failed");
        return false;
    }
    unsigned int count = (received / lineWidth + 3) / 4 * 4;
    if (count <= 8 || received > wanted) {
        CALIB_LOG(ERROR, "ReadAcquiredData failed");
        return false;
    }
    count -= 8;
    // Row r of the DIB is sensor pixel r of every line; the front runs the other way along the
    // document.
    unsigned char* pixels = dib + calib::kDibHeader;
    for (unsigned int l = 0; l < count; ++l) {
        const unsigned int column = side == 1 ? count - 1 - l : l;
        const unsigned char* line = native + size_t(l) * lineWidth;
        for (unsigned int i = 0; i < lineWidth; ++i)
            pixels[size_t(i) * count + column] = line[i];
    }
    header->biWidth = int32_t(count);
    header->biHeight = int32_t(lineWidth);
    header->biSizeImage = count * lineWidth;
    return true;
}

} // namespace SXEngine
