#pragma once
// A scripted image side of the device object for the transfer and compression threads: reads that
// write a DIB header of a known size (or fail), counters, flags, and a record of what was called.

#include "TransferThread.h"
#include "cmn_images.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace sxtest {

using namespace SXEngine;

// The device's image side: reads write a DIB header of a known size, or fail.
class ScriptedImages : public ImageTransferServices {
public:
    explicit ScriptedImages(EventLog* log) : buffers(log) { buffers.AllocateBuffers(0); }

    bool getTransferDocument(unsigned int docId, bool* bothSides) override {
        *bothSides = bothSidesDoc;
        return docId != missingDoc;
    }
    unsigned int returnTransferCnt(unsigned int, unsigned long front) override { return front ? frontCount : rearCount; }
    bool incTransferCnt(unsigned int, unsigned long front) override {
        (front ? frontCount : rearCount)++;
        return true;
    }
    bool readDibImageBuffer(unsigned int side, unsigned char* dib, unsigned int selector, unsigned int) override {
        note("grey " + std::to_string(side) + " " + std::to_string(selector));
        return fill(dib, side == 1 ? 100 : 200);
    }
    bool readTrueColorDIB(unsigned long front, unsigned char* dib, unsigned int) override {
        note("colour " + std::to_string(front));
        return fill(dib, front ? 110 : 210);
    }
    bool readTrueColorDIBFR(unsigned char* f, unsigned char* r, unsigned int) override {
        note("both");
        return fill(f, 120) && fill(r, 220);
    }
    unsigned long isMicrOcrRequested(unsigned int) override { return micrOcr; }
    bool setMicrOcrFlag(unsigned int, unsigned long flag) override {
        micrOcr = flag;
        note("setMicrOcrFlag " + std::to_string(flag));
        return true;
    }
    BufferManager* getImageBuffers() override { return &buffers; }
    bool isTrueColorAcquisition() override { return trueColour; }
    unsigned int getUsbMaxPacketSize() override { return packetSize; }
    bool isFrankedImageRequestedNow() override { return franked; }
    bool isRearImageRequested() override { return rearRequested; }
    bool isImageTransferComplete() override { return complete; }
    void setImageTransferComplete() override { complete = true; }

    // The compression side.
    bool getCompressionSide(unsigned long front, CompressionSide* side) override {
        *side = front ? frontSide : rearSide;
        return true;
    }
    void getDeviceParametersCopy(_DeviceParameters* p) override { *p = parameters; }
    bool isImageErrorFor(unsigned int docId) override { return failedDoc != 0 && failedDoc == docId; }
    bool completeMICR(unsigned int docId) override { return note("completeMICR " + std::to_string(docId)), true; }
    // No OCR engine here: the magnetic line stands.
    bool mergeMicrOcr(unsigned int docId, const unsigned char* snippet, unsigned int length, const char*) override {
        note("mergeMicrOcr " + std::to_string(docId) + (snippet != nullptr && length > 0 ? " snippet" : " nothing"));
        return false;
    }
    bool completeCompressedImage(unsigned int docId, unsigned long front) override {
        note("completeCompressedImage " + std::to_string(docId) + " " + std::to_string(front));
        return true;
    }
    bool addCompImage(unsigned int docId, _IMG_BUFF_DESC* d) override {
        note("addCompImage " + std::to_string(docId) + " #" + std::to_string(d->imageNumber) + " " +
             std::to_string(d->width) + "x" + std::to_string(d->height) + (d->size > 0 ? " data" : " empty"));
        if (refuseImages)
            return false;
        cmnFree(d->buffer);
        return true;
    }

    CompressionSide frontSide, rearSide;
    _DeviceParameters parameters{};
    std::atomic<unsigned int> failedDoc{0};
    std::atomic<bool> refuseImages{false};

    std::vector<std::string> reads() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Reads;
    }

    BufferManager buffers;
    std::atomic<bool> bothSidesDoc{false}, trueColour{false}, failReads{false}, franked{false};
    std::atomic<bool> rearRequested{false}, complete{false};
    std::atomic<unsigned int> packetSize{512}, frontCount{0}, rearCount{0}, missingDoc{0};
    std::atomic<unsigned long> micrOcr{0};

private:
    bool fill(unsigned char* dib, int32_t width) {
        if (failReads)
            return false;
        tagBITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        h.biHeight = 852;
        std::memcpy(dib, &h, sizeof h);
        return true;
    }
public:
    void note(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Reads.push_back(text);
    }
private:
    std::mutex m_Lock;
    std::vector<std::string> m_Reads;
};

} // namespace sxtest
