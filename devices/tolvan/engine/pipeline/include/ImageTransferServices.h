#pragma once
// What the transfer thread asks of its scanner's device object beyond SorterDeviceServices: the
// document's transfer counters, the image reads and the flags of the image-transfer hand-shake.
// SXEngine::SorterDevice implements it; the defaults answer "not there".

namespace SXEngine {

class BufferManager;

class ImageTransferServices {
public:
    virtual ~ImageTransferServices() = default;

    // The document's record: false when the document is not in the list. bothSides: both sides of
    // this true-colour document travel in the rear's transfer.
    virtual bool getTransferDocument(unsigned int /*docId*/, bool* /*bothSides*/) { return false; }
    virtual unsigned int returnTransferCnt(unsigned int /*docId*/, unsigned long /*front*/) { return 0; }
    virtual bool incTransferCnt(unsigned int /*docId*/, unsigned long /*front*/) { return false; }

    // The reads into an input buffer of capacity bytes.
    virtual bool readDibImageBuffer(unsigned int /*side*/, unsigned char* /*dib*/, unsigned int /*sizeSelector*/,
                                    unsigned int /*capacity*/) {
        return false;
    }
    virtual bool readTrueColorDIB(unsigned long /*front*/, unsigned char* /*dib*/, unsigned int /*capacity*/) {
        return false;
    }
    virtual bool readTrueColorDIBFR(unsigned char* /*frontDib*/, unsigned char* /*rearDib*/,
                                    unsigned int /*capacity*/) {
        return false;
    }

    // The document's request for the code line read from its image.
    virtual unsigned long isMicrOcrRequested(unsigned int /*docId*/) { return 0; }
    virtual bool setMicrOcrFlag(unsigned int /*docId*/, unsigned long /*flag*/) { return false; }

    virtual BufferManager* getImageBuffers() { return nullptr; }

    // Device state of the hand-shake with the feeding (each one atomic word).
    virtual bool isTrueColorAcquisition() { return false; }
    virtual unsigned int getUsbMaxPacketSize() { return 512; }
    virtual bool isFrankedImageRequestedNow() { return false; }
    virtual bool isRearImageRequested() { return false; }
    virtual bool isImageTransferComplete() { return false; }
    virtual void setImageTransferComplete() {}
    virtual unsigned long isWaitingForPocket() { return 0; }
    virtual unsigned long isRearFrankedSnippet() { return 0; }
};

} // namespace SXEngine
