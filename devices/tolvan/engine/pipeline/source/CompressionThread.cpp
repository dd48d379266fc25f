// The compression thread's handling of one native image: crop, adjust, code line, snippets, the
// side's requested images, and the input buffer back to the buffer manager.

#include "TransferThread.h"

#include "Cropping.h"
#include "ImageSteps.h"
#include "SxConfigurationData.h"
#include "cmn_images.h"
#include "cmn_system.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace SXEngine {

namespace {

constexpr unsigned int kFrankedBit = 0x10000;

tagBITMAPINFOHEADER HeaderOf(const unsigned char* dib) {
    tagBITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    return h;
}

} // namespace

bool CompressionThread::enableCompErrOnFile(unsigned long enable, const char* folder) {
    std::lock_guard<std::mutex> lock(m_ErrorImageMutex);
    if (enable == 0) {
        m_ErrorImageSwitch = 0;
        m_ErrorImageFolder[0] = '\0';
        return true;
    }
    if (folder == nullptr || std::strlen(folder) >= 247)
        return false;
    const size_t n = std::strlen(folder);
    std::memcpy(m_ErrorImageFolder, folder, n + 1);
    if (n > 0 && folder[n - 1] != '\\') {
        m_ErrorImageFolder[n] = '\\';
        m_ErrorImageFolder[n + 1] = '\0';
    }
    m_ErrorImageSwitch = 1;
    return true;
}

void CompressionThread::saveErrorImage(const char* kind, const char* label, unsigned int docId,
                                       const unsigned char* dib) {
    char name[300];
    {
        std::lock_guard<std::mutex> lock(m_ErrorImageMutex);
        if (m_ErrorImageSwitch == 0)
            return;
        std::snprintf(name, sizeof name, "%s%s%s%06lu.bmp", m_ErrorImageFolder, kind, label,
                      static_cast<unsigned long>(docId));
    }
    saveDIB(m_pEventLog, dib, name);
}

void CompressionThread::notifyImageError(const char* file, int line, unsigned int docId) {
    addEntry(file, line, ERROR, "COMP NotifyImageError ID %u", docId);
    m_pDevice->setImageError(docId);
    m_pDevice->reportException(file, line, 309, docId);
}

bool CompressionThread::getVirtualEndorsementFromList(unsigned int docId, unsigned long front) {
    if (front != 0 || m_pImages == nullptr || !m_pImages->isVirtualEndorsementEnabled())
        return true;
    addEntry(__FILE__, __LINE__, MESS, "COMP Waiting for VirtualEndorsing...");
    // The bridge queues the document's endorsement when it delivers the new document.
    m_WaitingForEndorsement.store(1);
    ::VirtualEndorsement* endorsement = nullptr;
    // The thread's stop ends the wait too: a device left in Feeding would otherwise hold it for ever.
    while ((endorsement = m_pImages->peekVirtualEndorsement()) == nullptr && m_pImages->isFeedingNow() &&
           !m_pTerminal->getHub()->isStopping(COMMHUB_COMPRESSION))
        cmnSleep(100);
    m_WaitingForEndorsement.store(0);
    if (endorsement == nullptr) {
        if (m_pImages->isFeedingNow()) {
            m_pDevice->signalOverloadCondition(__FILE__, __LINE__, docId);
            addEntry(__FILE__, __LINE__, ERROR, "COMP VirtualEndorsing is missing");
        }
        return false;
    }
    return true;
}

void CompressionThread::closeVirtualEndorsement(unsigned int, unsigned long front) {
    if (front == 0 && m_pImages != nullptr && m_pImages->isVirtualEndorsementEnabled())
        m_pImages->dropVirtualEndorsement();
}

void CompressionThread::freeCropBuffers() {
    cmnFree(m_pCropped);
    m_pCropped = nullptr;
    for (unsigned char*& reduced : m_pReduced) {
        cmnFree(reduced);
        reduced = nullptr;
    }
}

bool CompressionThread::post(int event, unsigned int docId, const void* data, int size) {
    CommHub* hub = m_pTerminal->getHub();
    return data != nullptr ? hub->sendMessage(COMMHUB_BRIDGE, event, docId, data, size)
                           : hub->sendMessage(COMMHUB_BRIDGE, event, docId);
}

void CompressionThread::releaseMicr(unsigned int docId) {
    if (m_pImages->isMicrOcrRequested(docId) == 0)
        return;
    m_pImages->completeMICR(docId);
    m_pImages->setMicrOcrFlag(docId, 0);
    if (!post(3, docId, nullptr, 0))
        addEntry(__FILE__, __LINE__, ERROR, "sendMessage failed");
}

void CompressionThread::imageFailure(unsigned int docId, unsigned long front, _IMG_BUFF_DESC* native) {
    // The exception first: giving the side up may complete the document.
    notifyImageError(__FILE__, __LINE__, docId);
    m_pImages->completeCompressedImage(docId, front);
    freeCropBuffers();
    if (native != nullptr)
        m_pImages->getImageBuffers()->FreeInputBuffer(native);
    closeVirtualEndorsement(docId, front);
}

void CompressionThread::micrOcrStep(unsigned int docId, int lineOffset, const CompressionSide& side) {
    _DeviceParameters parameters;
    m_pImages->getDeviceParametersCopy(&parameters);
    const std::shared_ptr<const SxConfigurationData> settings = m_pImages->getImageSettings();
    const bool force = settings != nullptr && settings->isForceMicrOcrEveryDocEnabled() != 0;
    if (parameters.nMICRFont < 3 || parameters.nMICRFont > 8 || !(m_pImages->isMicrOcrRequested(docId) != 0 || force))
        return;
    m_pImages->setMicrOcrFlag(docId, 0);
    char line[200] = {};
    m_pImages->returnMICRCodeline(docId, line, sizeof line);
    m_pImages->completeMICR(docId);
    for (SNIPPET_PROPERTIES& r : parameters.SnippetProperties)
        r.Enable = 0;
    parameters.SnippetProperties[0] = SNIPPET_PROPERTIES{};
    parameters.SnippetProperties[0].Enable = 1;
    parameters.SnippetProperties[0].Front = 1;
    parameters.SnippetProperties[0].Properties.Millimeters = 1;
    ImageStepContext context;
    context.log = m_pEventLog;
    context.config = settings.get();
    context.acquisitionColorFront = side.acquisitionColour;
    _ImagesStruct* set = nullptr;
    if (m_pImages->isMicrOcrInfrared()) {
        unsigned char* infrared = nullptr;
        const unsigned int length = extractIR200FromMicrOcrLight(1, m_pCropped, &infrared, lineOffset);
        if (length > 14) {
            // The infrared image is already extracted: its snippet is cut from it as it is.
            std::vector<unsigned char> dib(infrared + 14, infrared + length);
            context.acquisitionColorFront = 1;
            set = extractSnippetsMsxPlus(context, dib.data(), 1, docId, parameters, 200, lineOffset, 200);
            if (settings != nullptr && settings->isSaveMicrOcrIrBmpEnabled() != 0) {
                char name[64];
                std::snprintf(name, sizeof name, "MICROCR-IR-GL%06u.bmp", docId);
                saveDIB(m_pEventLog, dib.data(), name);
            }
        }
        cmnFree(infrared);
    } else {
        set = extractSnippetsMsxPlus(context, m_pCropped, 1, docId, parameters,
                                     static_cast<int>(side.acquisitionResolution), lineOffset,
                                     static_cast<int>(side.acquisitionResolution));
    }
    addEntry(__FILE__, __LINE__, MESS, "MICR+OCR Image %p", static_cast<void*>(set));
    if (set == nullptr) {
        if (!post(3, docId, nullptr, 0))
            addEntry(__FILE__, __LINE__, ERROR, "sendMessage failed");
        return;
    }
    if (settings != nullptr && settings->isSaveMicrOcrBmpEnabled() != 0 && set->Images[0].BufferLen > 14) {
        char name[64];
        std::snprintf(name, sizeof name, "MICROCR-%06u.bmp", docId);
        saveDIB(m_pEventLog, set->Images[0].pBuffer + 14, name);
    }
    // The optical reading and the merge belong to the device's OCR engine.
    m_pImages->mergeMicrOcr(docId, set->Images[0].pBuffer, set->Images[0].BufferLen, line);
    if (!post(3, docId, nullptr, 0))
        addEntry(__FILE__, __LINE__, ERROR, "sendMessage failed");
    cmnFreeSnippetBuffer(set);
}

void CompressionThread::snippetStep(unsigned int docId, unsigned long front, int lineOffset,
                                    const CompressionSide& side) {
    if (!side.snippetsWanted || m_pImages->areSnippetsComplete(docId, front))
        return;
    const unsigned int started = cmnGetTickCount();
    _DeviceParameters parameters;
    m_pImages->getDeviceParametersCopy(&parameters);
    const std::shared_ptr<const SxConfigurationData> settings = m_pImages->getImageSettings();
    ImageStepContext context;
    context.log = m_pEventLog;
    context.config = settings.get();
    context.acquisitionColorFront = context.acquisitionColorRear = side.acquisitionColour;
    _ImagesStruct* set = extractSnippetsMsxPlus(context, m_pCropped, front, docId, parameters,
                                                static_cast<int>(side.acquisitionResolution), lineOffset,
                                                static_cast<int>(side.snippetResolution));
    if (set == nullptr) {
        addEntry(__FILE__, __LINE__, ERROR, "CompressionThread::extractSnippets failed returning NULL");
        return;
    }
    if (!post(front != 0 ? 5 : 6, docId, &set, static_cast<int>(sizeof set))) {
        addEntry(__FILE__, __LINE__, ERROR, front != 0 ? "sendMessage fialed" : "sendMessage failed");
        // Not delivered: nobody else will release it.
        cmnFreeSnippetBuffer(set);
        return;
    }
    addEntry(__FILE__, __LINE__, MESS, front != 0 ? "COMP FRONT SNP ID %d,%d Done (%lld ms)" : "COMP REAR SNP ID %d,%d Done (%lld ms)",
             static_cast<int>(docId), static_cast<int>(docId), static_cast<long long>(cmnGetTickCount() - started));
}

bool CompressionThread::compressOne(int number, unsigned int docId, unsigned long front, _IMG_BUFF_DESC* native,
                                    unsigned char* source, unsigned int format, unsigned int resolution,
                                    unsigned int threshold, int lineOffset, const CompressionSide& side,
                                    const char* label) {
    const char* nth = number == 1 ? "1st" : "2nd";
    const unsigned int started = cmnGetTickCount();
    addEntry(__FILE__, __LINE__, MESS, "COMP Start %s %s", nth, label);
    _IMG_BUFF_DESC out{};
    out.index = 0;
    out.free = 1;
    out.docId = native->docId;
    out.front = native->front;
    out.imageNumber = native->imageNumber;
    out.width = native->width;
    out.height = native->height;
    const std::shared_ptr<const SxConfigurationData> settings = m_pImages->getImageSettings();
    ImageStepContext context;
    context.log = m_pEventLog;
    context.config = settings.get();
    context.acquisitionColorFront = context.acquisitionColorRear = side.acquisitionColour;
    if (native->front == 0 && m_pImages->isVirtualEndorsementEnabled()) {
        // A drawing failure is logged by the device; the image goes on unendorsed.
        context.applyVirtualEndorsement = [this](unsigned int, unsigned long, unsigned char* dib) {
            m_pImages->applyVirtualEndorsement(m_pImages->peekVirtualEndorsement(), dib);
        };
    }
    unsigned char* file = nullptr;
    int length = 0;
    tagSIZE size{};
    if (compressionMsxPlus(context, format, side.acquisitionColour, source, native, threshold, &file, lineOffset,
                           resolution, side.acquisitionResolution, &length, &size) != 1) {
        addEntry(__FILE__, __LINE__, ERROR, "COMP %s Image compression failed", nth);
        imageFailure(docId, front, native);
        return false;
    }
    addEntry(__FILE__, __LINE__, MESS, "COMP %s Buffer 0x%08x %d", nth,
             static_cast<unsigned int>(reinterpret_cast<uintptr_t>(file)), length);
    if (m_pImages->isImageErrorFor(docId)) {
        cmnFree(file);
        // Its images are given up like those of a failed side.
        m_pImages->completeCompressedImage(docId, front);
        freeCropBuffers();
        m_pImages->getImageBuffers()->FreeInputBuffer(native);
        closeVirtualEndorsement(docId, front);
        return false;
    }
    out.imageNumber = static_cast<uint32_t>(number);
    out.buffer = file;
    out.size = static_cast<uint32_t>(length);
    if (size.cx != 0 && size.cy != 0) {
        out.width = static_cast<uint32_t>(size.cx);
        out.height = static_cast<uint32_t>(size.cy);
    } else {
        const tagBITMAPINFOHEADER h = HeaderOf(source);
        const bool halve = resolution == 100 && side.acquisitionColour != 1 && side.acquisitionColour != 7;
        out.width = static_cast<uint32_t>(h.biWidth) >> (halve ? 1 : 0);
        out.height = static_cast<uint32_t>(h.biHeight) >> (halve ? 1 : 0);
    }
    if (!m_pImages->addCompImage(docId, &out)) {
        // Not taken into the document: the file is still this thread's.
        cmnFree(file);
        notifyImageError(__FILE__, __LINE__, docId);
        m_pImages->completeCompressedImage(docId, front);
        m_pImages->getImageBuffers()->FreeInputBuffer(native);
        freeCropBuffers();
        closeVirtualEndorsement(docId, front);
        return false;
    }
    addEntry(__FILE__, __LINE__, MESS, "COMP End %s %s (%lld ms)", nth, label,
             static_cast<long long>(cmnGetTickCount() - started));
    return true;
}

bool CompressionThread::compressImage(unsigned int docId, void* data, int dataSize) {
    if (m_pImages == nullptr)
        return false;
    _IMG_BUFF_DESC* native = nullptr;
    if (data != nullptr && dataSize >= static_cast<int>(sizeof native))
        std::memcpy(&native, data, sizeof native);
    if (native == nullptr) {
        notifyImageError(__FILE__, __LINE__, docId);
        releaseMicr(docId);
        m_pDevice->completeSnippets(docId, 1);
        m_pDevice->completeSnippets(docId, 0);
        return true;
    }
    BufferManager* buffers = m_pImages->getImageBuffers();
    const unsigned long front = native->front != 0 ? 1 : 0;
    char label[256];
    std::snprintf(label, sizeof label, front != 0 ? "Front ID %u" : "Rear ID %u", native->docId);
    const char* fileLabel = front != 0 ? "Front" : "Rear";

    if (m_pImages->isImageErrorFor(docId)) {
        buffers->FreeInputBuffer(native);
        releaseMicr(docId);
        m_pDevice->completeSnippets(docId, front);
        m_pImages->completeCompressedImage(docId, front);
        closeVirtualEndorsement(docId, front);
        return true;
    }
    if (!getVirtualEndorsementFromList(docId, front)) {
        buffers->FreeInputBuffer(native);
        releaseMicr(docId);
        m_pDevice->completeSnippets(docId, front);
        notifyImageError(__FILE__, __LINE__, docId);
        m_pImages->completeCompressedImage(docId, front);
        freeCropBuffers();
        closeVirtualEndorsement(docId, front);
        return true;
    }
    CompressionSide side;
    m_pImages->getCompressionSide(front, &side);
    unsigned int format[2] = {side.formatWord[0] & 0xFFFF, side.formatWord[1] & 0xFFFF};
    if (front != 0) {
        // A franked document's front passes twice: unfranked images first, the franked ones after.
        const unsigned int pass = m_pImages->returnTransferCnt(docId, 1);
        for (int i = 0; i < 2; ++i) {
            const bool franked = (side.formatWord[i] & kFrankedBit) != 0;
            if ((pass <= 1 && franked) || (pass >= 2 && !franked))
                format[i] = 0;
        }
    }
    const unsigned int minWidth = 2 * side.acquisitionResolution;
    const unsigned int minHeight = static_cast<unsigned int>(side.acquisitionResolution * 1.6);
    const int group = side.acquisitionColour == 6 || side.acquisitionColour == 8 ? 3 : 4;
    unsigned int code[2];
    for (int i = 0; i < 2; ++i)
        code[i] = getDpiReduction(format[i], side.acquisitionColour, side.resolution[i], side.acquisitionResolution);
    m_pReduced[0] = m_pReduced[1] = nullptr;

    setPriority(100);
    unsigned int started = cmnGetTickCount();
    tagRECT rect{};
    int lineOffset = 0;
    const int cropped = imageCropping(native->buffer, &rect, &lineOffset, group, front);
    if (cropped != 0 || static_cast<unsigned int>(rect.right - rect.left) < minWidth ||
        static_cast<unsigned int>(rect.top - rect.bottom) < minHeight) {
        saveErrorImage("ErrCrop", fileLabel, docId, native->buffer);
        releaseMicr(docId);
        m_pDevice->completeSnippets(docId, front);
        imageFailure(docId, front, native);
        addEntry(__FILE__, __LINE__, ERROR, "COMP Cropping failed (Err=%d)", cropped);
        return true;
    }
    addEntry(__FILE__, __LINE__, MESS, "COMP Cropping %s done (b=%d,t=%d,l=%d,r=%d) (%d) (%lld ms)", label, rect.bottom,
             rect.top, rect.left, rect.right, lineOffset, static_cast<long long>(cmnGetTickCount() - started));
    const tagRECT cut{rect.left, rect.top, rect.right, rect.bottom};
    const int extracted = ExtractDib(reinterpret_cast<tagBITMAPINFO*>(native->buffer), &m_pCropped, cut);
    if (extracted < 0 || m_pCropped == nullptr) {
        saveErrorImage("ErrDIB", fileLabel, docId, native->buffer);
        releaseMicr(docId);
        m_pDevice->completeSnippets(docId, front);
        imageFailure(docId, front, native);
        addEntry(__FILE__, __LINE__, ERROR, "COMP Extract DIB failed (Err=%d)", extracted);
        return true;
    }
    addEntry(__FILE__, __LINE__, MESS, "COMP Extract DIB 0x%08x", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(m_pCropped)));
    if (side.brightness != 0 || side.contrast != 0) {
        addEntry(__FILE__, __LINE__, CALL, "COMP Image Adjustment (0x%08x,%d,%d)",
                 static_cast<unsigned int>(reinterpret_cast<uintptr_t>(m_pCropped)), side.brightness, side.contrast);
        if (!cmnSetDibAdjustment(m_pCropped, side.brightness, side.contrast))
            addEntry(__FILE__, __LINE__, ERROR, "cmnSetDibAdjustment failed");
    }
    if (front != 0)
        micrOcrStep(docId, lineOffset, side);
    snippetStep(docId, front, lineOffset, side);

    setPriority(50);
    for (int i = 0; i < 2; ++i) {
        started = cmnGetTickCount();
        if (reduceImgDpi(m_pEventLog, code[i], m_pCropped, &m_pReduced[i]) != 1) {
            addEntry(__FILE__, __LINE__, ERROR, i == 0 ? "COMP reduceImgDpi 1 failed" : "COMP reduceImgDpi 2 failed");
            imageFailure(docId, front, native);
            return true;
        }
        if (code[i] == 0)
            m_pReduced[i] = nullptr;
        addEntry(__FILE__, __LINE__, MESS, i == 0 ? "reduceImgDpi 1 OK (%.1f ms)" : "reduceImgDpi 2 OK (%.1f ms)",
                 static_cast<double>(cmnGetTickCount() - started));
    }
    for (int i = 0; i < 2; ++i) {
        if (format[i] == 0)
            continue;
        unsigned char* source = code[i] != 0 ? m_pReduced[i] : m_pCropped;
        if (!compressOne(i + 1, docId, front, native, source, format[i], side.resolution[i], side.threshold[i],
                         lineOffset, side, label))
            return true;
    }
    freeCropBuffers();
    if (buffers->FreeInputBuffer(native)) {
        closeVirtualEndorsement(docId, front);
    } else {
        addEntry(__FILE__, __LINE__, ERROR, "COMP FreeInputBuffer failed");
        notifyImageError(__FILE__, __LINE__, docId);
        closeVirtualEndorsement(docId, front);
    }
    return true;
}

} // namespace SXEngine
