#pragma once
// What the transfer and compression threads ask of their scanner's device object beyond
// SorterDeviceServices: the document's transfer counters, the image reads, the flags of the
// image-transfer hand-shake, the side's image requests and the document's image bookkeeping.
// SXEngine::SorterDevice implements it; the defaults answer "not there".

#include "DeviceParameters.h"

#include <memory>

struct _IMG_BUFF_DESC;
class VirtualEndorsement;

namespace SXEngine {

class BufferManager;
class SxConfigurationData;

// What the compression thread works with for one side.
struct CompressionSide {
    unsigned int formatWord[2] = {};  // the full Format words of the side's first and second image
    unsigned int resolution[2] = {};
    unsigned int threshold[2] = {};
    unsigned int acquisitionColour = 0;
    unsigned int acquisitionResolution = 0;
    unsigned int snippetResolution = 200;
    bool snippetsWanted = false;
    int brightness = 0;
    int contrast = 0;
};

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

    // The compression thread.
    virtual bool getCompressionSide(unsigned long /*front*/, CompressionSide* /*side*/) { return false; }
    virtual void getDeviceParametersCopy(_DeviceParameters* parameters) { *parameters = _DeviceParameters{}; }
    // The settings for one step; the record stays alive while the step holds it.
    virtual std::shared_ptr<const SxConfigurationData> getImageSettings() { return nullptr; }
    virtual bool isImageErrorFor(unsigned int /*docId*/) { return false; }
    virtual bool completeMICR(unsigned int /*docId*/) { return false; }
    virtual bool completeCompressedImage(unsigned int /*docId*/, unsigned long /*front*/) { return false; }
    virtual bool areSnippetsComplete(unsigned int /*docId*/, unsigned long /*front*/) { return false; }
    virtual bool addCompImage(unsigned int /*docId*/, _IMG_BUFF_DESC* /*descriptor*/) { return false; }
    virtual bool returnMICRCodeline(unsigned int /*docId*/, char* /*buffer*/, unsigned int /*length*/) { return false; }
    virtual bool isVirtualEndorsementEnabled() { return false; }
    // MICR+OCR reads the code line under infrared light (the front is acquired as MicrOcrLight).
    virtual bool isMicrOcrInfrared() { return false; }
    // The optical reading of the code-line snippet (a BMP file in memory) merged into the document's
    // magnetic line (micr: the line, NUL, its font code; 200 bytes). True when a merged line was stored.
    virtual bool mergeMicrOcr(unsigned int /*docId*/, const unsigned char* /*snippet*/, unsigned int /*length*/,
                              const char* /*micr*/) {
        return false;
    }
    // The rear image's virtual endorsement: the head of the device's queue (null when none), drawn into
    // a packed DIB (failures are logged by the device), and dropped when the rear image is done.
    virtual ::VirtualEndorsement* peekVirtualEndorsement() { return nullptr; }
    virtual bool applyVirtualEndorsement(::VirtualEndorsement* /*endorsement*/, unsigned char* /*dib*/) { return false; }
    virtual void dropVirtualEndorsement() {}
    virtual bool isFeedingNow() { return false; }
};

} // namespace SXEngine
