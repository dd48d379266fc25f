// The MICR waveform of a document, its decoding into the code line, and the code line's readers.

#include "SorterDevice.h"

#include "BridgeThread.h"
#include "BufferManager.h"
#include "Cmc7.h"
#include "DeviceThreads.h"
#include "EventLog.h"
#include "MICRQuill.h"
#include "OCRMac.h"
#include "StringAlignment.h"
#include "SxConfigurationData.h"
#include "TolvanFiles.h"
#include "UsbDeviceMac.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace SXEngine {

namespace {
constexpr const char* kMicrSource = "source/sorterdevicemicr.cpp";
constexpr size_t kLine = 1000;
constexpr size_t kAreaText = 998; // characters of one copy into the code-line area
constexpr size_t kAreaSize = sizeof(_docinfo::szCodeline);
constexpr size_t kMaxCodeline = 150;
constexpr size_t kMaxFileSamples = 16384;
constexpr const char* kWaveformHook = "___Waveform___.txt";

// Readable characters of a line: neither the reject symbol nor a blank.
int Readable(const char* line, char reject) {
    int count = 0;
    for (const char* p = line; *p != '\0'; ++p)
        count += (*p != reject && *p != ' ') ? 1 : 0;
    return count;
}

// A waveform file of the device, owner-only whatever the umask.
FILE* OpenPrivate(const std::string& path) {
    const int fd = tolvan::OpenRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return nullptr;
    fchmod(fd, 0600);
    FILE* file = fdopen(fd, "w");
    if (file == nullptr)
        close(fd);
    return file;
}

// Copies src into dst (room bytes) and answers the characters copied, NUL not counted.
size_t CopyBounded(char* dst, size_t room, const char* src) {
    if (room == 0)
        return 0;
    const size_t n = std::min(std::strlen(src), std::min(room - 1, kAreaText));
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

} // namespace

#define MICR_LOG(kind, ...) addEntry(kMicrSource, __LINE__, kind, __VA_ARGS__)

// The code-line area of a listed document: its marker byte, text and MICR+OCR request. Under the
// document lock.
bool SorterDevice::codelineAreaOf(unsigned int docId, CodelineArea* area) {
    _docinfo* record = nullptr;
    if (!findDoc(docId, &record))
        return false;
    area->marker = &record->cRejectSymbol;
    area->text = record->szCodeline;
    area->micrOcrRequested = &record->bMicrOcr;
    return true;
}

bool SorterDevice::readMicrWaveform(unsigned int docId, unsigned char* buffer, unsigned int length,
                                    unsigned int* read) {
    MICR_LOG(CALL, "ReadMicrWaveform(%u,0x%08x,%u,0x%08x)", docId,
             static_cast<unsigned int>(reinterpret_cast<uintptr_t>(buffer)), length,
             static_cast<unsigned int>(reinterpret_cast<uintptr_t>(read)));
    if (read == nullptr) {
        MICR_LOG(ERROR, "Null pointer");
        return false;
    }
    *read = 0;
    if (!readAcquiredData(0, 0, buffer, length, read)) {
        MICR_LOG(ERROR, "readAcquiredData failed");
        return false;
    }
    if (cmnGetHostByteOrder() == 2) {
        for (unsigned int i = 0; i + 1 < *read; i += 2) {
            uint16_t word;
            std::memcpy(&word, buffer + i, 2);
            word = cmnUSBToHostShort(word);
            std::memcpy(buffer + i, &word, 2);
        }
    }
    return true;
}

bool SorterDevice::decodeMicrWaveform(unsigned int docId, const unsigned char* samples, int length, char* line,
                                      char* marker) {
    if (samples == nullptr || line == nullptr || marker == nullptr || length < 2)
        return false;
    const _DeviceParameters p = m_DeviceParameters;
    unsigned int count = static_cast<unsigned int>(length / 2);

    char prefix[64] = {};
    if (p.bMICRSaveSamples != 0 || p.nReserved == 1) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::snprintf(prefix, sizeof prefix, "/Doc%06lu_%d_%02d_%02d_(%02d_%02d_%02d)_", static_cast<unsigned long>(docId),
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    std::vector<double> measured(count);
    double sum = 0;
    for (unsigned int i = 0; i < count; ++i) {
        uint16_t word;
        std::memcpy(&word, samples + 2 * i, 2);
        measured[i] = static_cast<double>(word >> 2);
        sum += measured[i];
    }
    if (m_bWaveformFileHook.load() != 0 && access(kWaveformHook, F_OK) == 0) {
        MICR_LOG(MESS, "Loading wave form from file %s", kWaveformHook);
        measured.clear();
        sum = 0;
        if (FILE* file = tolvan::OpenRegularStream(kWaveformHook, O_RDONLY, "r")) {
            char text[64];
            while (measured.size() < kMaxFileSamples && std::fgets(text, sizeof text, file) != nullptr) {
                measured.push_back(static_cast<double>(std::atoi(text)));
                sum += measured.back();
            }
            std::fclose(file);
        }
        count = static_cast<unsigned int>(measured.size());
        if (count == 0) {
            MICR_LOG(ERROR, "MICR waveform file %s is empty", kWaveformHook);
            return false;
        }
    }
    const double mean = sum / count;
    MICR_LOG(MESS, "MICR samples=%d avg=%d", static_cast<int>(count), static_cast<int>(mean));
    if (p.bMICRSaveSamples != 0) {
        const std::string path = std::string(m_szMicrWaveformsPath) + prefix + "OriginalWaveform.txt";
        if (FILE* file = OpenPrivate(path)) {
            for (double v : measured)
                std::fprintf(file, "%d\n", static_cast<int>(v));
            std::fclose(file);
        } else {
            MICR_LOG(ERROR, "Failed to open file %s", path.c_str());
        }
    }
    m_MicrWaveformCentred.assign(count, 0.0);
    for (unsigned int i = 0; i < count; ++i)
        m_MicrWaveformCentred[i] = measured[i] - mean;
    m_MicrWaveformCopy = m_MicrWaveformCentred;

    const unsigned long long highPass = !isPlus() && m_dwCurrentDPM.load() > 60 ? 1 : 0;
    std::string debugPath;
    if (p.nReserved == 1)
        debugPath = std::string(m_szMicrLibraryDebugPath) + prefix + "MICR Debug.txt";
    const char* debug = debugPath.empty() ? nullptr : debugPath.c_str();
    int thresholdFlag = static_cast<int>(p.bReserved);
    const unsigned int engine = std::min(m_pConfig->getRiraVizeEngine(), 1u);
    auto e13b = [&](char* out) {
        if (engine == 1)
            return MQDecodeMICRMsxPlusMULTI(m_MicrWaveformCopy.data(), count, out, static_cast<int>(kLine),
                                            p.cRejectSymbol, static_cast<int>(p.nReserved), debug, &thresholdFlag,
                                            p.nMICRSpaces, highPass, false, 0, 0, 1, 1, true, mEventLog, 0,
                                            m_TrainingSetHead, m_TrainingSetMatrix);
        return MQDecodeMICR(m_MicrWaveformCopy.data(), count, out, static_cast<int>(kLine), p.cRejectSymbol,
                            static_cast<int>(p.nReserved), debug, &thresholdFlag, p.nMICRSpaces, highPass, mEventLog);
    };
    auto cmc7 = [&](char* out) {
        unsigned long long further = p.bReserved;
        return MQDecodeCMC7(m_MicrWaveformCentred.data(), count, out, static_cast<unsigned int>(kLine), p.cRejectSymbol,
                            static_cast<int>(p.nReserved), debug, &further, p.nMICRSpaces, highPass);
    };
    std::memset(line, 0, kLine);
    int result = 0;
    switch (p.nMICRFont) {
    case 0: case 4: case 7:
        result = cmc7(line);
        *marker = 'C';
        break;
    case 1: case 3: case 6:
        result = e13b(line);
        *marker = 'E';
        break;
    default: {
        // Both fonts: the line with more readable characters, E-13B on a tie.
        std::vector<char> second(kLine, '\0');
        cmc7(second.data());
        result = e13b(line);
        line[kLine - 1] = '\0';
        second[kLine - 1] = '\0';
        if (line[0] == '\0') {
            *marker = 'V';
        } else if (Readable(second.data(), p.cRejectSymbol) > Readable(line, p.cRejectSymbol)) {
            std::memcpy(line, second.data(), kLine);
            *marker = 'C';
        } else {
            *marker = 'E';
        }
        break;
    }
    }
    line[kLine - 2] = '\0';
    const size_t lineLength = std::strlen(line);
    line[lineLength + 1] = *marker;
    if (p.bMICRSaveSamples != 0) {
        const std::string path = std::string(m_szMicrWaveformsPath) + prefix + "Waveform.txt";
        if (FILE* file = OpenPrivate(path)) {
            std::fprintf(file, "%s\n", line);
            for (double v : m_MicrWaveformCentred)
                std::fprintf(file, "%d\n", static_cast<int>(v));
            std::fclose(file);
        } else {
            MICR_LOG(ERROR, "Failed to open file %s", path.c_str());
        }
    }
    m_dwMicrSamples.store(count);
    if (result != 0) {
        MICR_LOG(ERROR, "RIRAVize failed: %d", result);
        return false;
    }
    if (lineLength > kMaxCodeline) {
        MICR_LOG(ERROR, "MICR Codeline is too long (%d)", static_cast<int>(lineLength));
        return false;
    }
    std::reverse(line, line + lineLength);
    std::memcpy(m_szLastCodeline, line, lineLength + 1);
    m_cLastMarker = *marker;
    return true;
}

bool SorterDevice::micrProcessing(unsigned int docId) {
    const unsigned int started = cmnGetTickCount();
    cmnMutexTake(m_hDocListMutex, -1);
    MICR_LOG(CALL, "MicrProcessing ID %u", docId);
    bool ok = false;
    unsigned int ringId = 0;
    int length = 0;
    _ITEM_DATA item{0, nullptr};
    const bool listed = m_DocsList.GetItemFromID(docId, &item);
    if (!listed || item.data == nullptr) {
        // The ring's waveform stays for the document it belongs to.
        signalOverloadCondition(kMicrSource, __LINE__, docId);
        if (listed)
            MICR_LOG(ERROR, "MICR Invalid Doc Data ID %d (0x%08x)", static_cast<int>(docId),
                     static_cast<unsigned int>(reinterpret_cast<uintptr_t>(item.data)));
        else
            MICR_LOG(ERROR, "MICR OVERLOAD ID %d", static_cast<int>(docId));
    } else if (!m_pBufferManager->MICRBuffersGet(m_MicrProcessing, &ringId, &length) || ringId != docId) {
        MICR_LOG(ERROR, "MICR ID Misalignment (%u,%u)", ringId, docId);
    } else {
        char line[kLine];
        char marker = 0;
        CodelineArea area;
        if (decodeMicrWaveform(docId, m_MicrProcessing, length, line, &marker)) {
            if (codelineAreaOf(docId, &area)) {
                std::memset(area.text, 0, kAreaSize);
                const size_t n = CopyBounded(area.text, kAreaSize, line);
                if (n + 1 < kAreaSize)
                    area.text[n + 1] = marker;
                *area.marker = marker;
                ok = true;
            } else {
                signalOverloadCondition(kMicrSource, __LINE__, docId);
                MICR_LOG(ERROR, "OVERLOAD MicrProcessing ID %u ", docId);
            }
        }
    }
    MICR_LOG(MESS, "MicrProcessing ID %u end (%lld ms)", docId, static_cast<long long>(cmnGetTickCount() - started));
    cmnMutexGive(m_hDocListMutex);
    return ok;
}

bool SorterDevice::returnMICRCodeline(unsigned int docId, char* buffer, unsigned int length) {
    if (buffer == nullptr || length == 0)
        return false;
    cmnMutexTake(m_hDocListMutex, -1);
    CodelineArea area;
    if (!codelineAreaOf(docId, &area)) {
        cmnMutexGive(m_hDocListMutex);
        signalOverloadCondition(kMicrSource, __LINE__, docId);
        MICR_LOG(ERROR, "OVERLOAD ReturnMICRCodeline");
        return false;
    }
    std::memset(buffer, 0, length);
    const size_t n = CopyBounded(buffer, length, area.text);
    const char marker = *area.marker;
    cmnMutexGive(m_hDocListMutex);
    if (n + 2 < length) {
        buffer[n + 1] = marker;
        return true;
    }
    MICR_LOG(ERROR, "ReturnMICRCodeline Dest buffer short %u", length);
    return false;
}

bool SorterDevice::getMicrCodeline(char* buffer, unsigned int length) {
    MICR_LOG(CALL, "GetMicrCodeline(0x%08x,%d)", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(buffer)),
             static_cast<int>(length));
    if (buffer == nullptr || length == 0)
        return false;
    std::memset(buffer, 0, length);
    unsigned int docId = 0;
    int event = -3;
    if (m_pThreads != nullptr && m_pThreads->getBridgeThread() != nullptr)
        m_pThreads->getBridgeThread()->getActualDoc(&docId, &event);
    bool ok = false;
    if (event != 3 && event != 7) {
        MICR_LOG(ERROR, "MICR Invalid Bridge Event (%d)", event);
    } else if (docId == 0) {
        MICR_LOG(ERROR, "MICR Invalid Bridge ID %u", docId);
    } else {
        cmnMutexTake(m_hDocListMutex, -1);
        CodelineArea area;
        if (!codelineAreaOf(docId, &area)) {
            cmnMutexGive(m_hDocListMutex);
            signalOverloadCondition(kMicrSource, __LINE__, docId);
            MICR_LOG(ERROR, "OVERLOAD GetMicrCodeline");
        } else {
            const size_t n = CopyBounded(buffer, length, area.text);
            if (n + 2 < length) {
                buffer[n + 1] = *area.marker;
                if (*area.micrOcrRequested != 0 && n + 3 < length) {
                    // A merged document: the MICR line follows the marker.
                    const char* micr = area.text + n + 3;
                    if (micr < area.text + kAreaSize)
                        CopyBounded(buffer + n + 3, length - (n + 3), micr);
                }
                ok = true;
            } else {
                MICR_LOG(ERROR, "GetMicrCodeline Dest buffer short %u", length);
            }
            cmnMutexGive(m_hDocListMutex);
        }
    }
    MICR_LOG(MESS, "MICR Codeline \"%s\"", buffer);
    return ok;
}

bool SorterDevice::setMicrOcrFlag(unsigned int docId, unsigned long flag) {
    MICR_LOG(MESS, "SetMicrOcrFlag(%u,%d)", docId, static_cast<int>(flag));
    cmnMutexTake(m_hDocListMutex, -1);
    CodelineArea area;
    const bool found = codelineAreaOf(docId, &area);
    if (found)
        *area.micrOcrRequested = flag;
    cmnMutexGive(m_hDocListMutex);
    if (!found) {
        signalOverloadCondition(kMicrSource, __LINE__, docId);
        MICR_LOG(ERROR, "OVERLOAD setMicrOcrFlag ID %u", docId);
        return false;
    }
    return true;
}

unsigned long SorterDevice::isMicrOcrRequested(unsigned int docId) {
    cmnMutexTake(m_hDocListMutex, -1);
    CodelineArea area;
    const bool found = codelineAreaOf(docId, &area);
    const unsigned long requested = found ? (unsigned long)*area.micrOcrRequested : 0;
    cmnMutexGive(m_hDocListMutex);
    if (!found) {
        signalOverloadCondition(kMicrSource, __LINE__, docId);
        MICR_LOG(ERROR, "OVERLOAD isMicrOcrRequested ID %u", docId);
    }
    return requested;
}

bool SorterDevice::setMicrOcrCodeline(unsigned int docId, const char* merged, const char* micr, const char* ocr,
                                      char marker) {
    if (merged == nullptr || micr == nullptr || ocr == nullptr)
        return false;
    cmnMutexTake(m_hDocListMutex, -1);
    CodelineArea area;
    if (!codelineAreaOf(docId, &area)) {
        cmnMutexGive(m_hDocListMutex);
        signalOverloadCondition(kMicrSource, __LINE__, docId);
        MICR_LOG(ERROR, "OVERLOAD SetMicrOcrCodeline");
        return false;
    }
    // merged, NUL, marker, NUL, MICR line, NUL, OCR line, NUL: all within the area's 998 characters.
    char* text = area.text;
    std::memset(text, 0, kAreaSize);
    size_t at = CopyBounded(text, kAreaText, merged) + 1;
    if (at + 1 < kAreaText) {
        text[at] = marker;
        at += 2;
    }
    if (at < kAreaText)
        at += CopyBounded(text + at, kAreaText - at, micr) + 1;
    if (at < kAreaText)
        CopyBounded(text + at, kAreaText - at, ocr);
    *area.marker = marker;
    cmnMutexGive(m_hDocListMutex);
    return true;
}

bool SorterDevice::mergeMicrOcr(unsigned int docId, const unsigned char* snippet, unsigned int length,
                                const char* micr) {
    if (micr == nullptr)
        return false;
    constexpr size_t kText = 200;
    const _DeviceParameters p = m_DeviceParameters;
    // The line as read and its font code right after its NUL.
    char asRead[kText] = {};
    const size_t n = strnlen(micr, kText - 2);
    std::memcpy(asRead, micr, n);
    const char font = micr[n + 1];
    char spaceless[kText] = {};
    for (size_t i = 0, j = 0; i < n; ++i)
        if (asRead[i] != ' ')
            spaceless[j++] = asRead[i];
    char text[kText] = {};
    int frames = 0;
    if (m_pOcr != nullptr) {
        const unsigned int type = font == 'C' ? 4 : (font == 'E' || font == 'V') ? 3 : p.nMICRFont;
        m_pOcr->m_RejectSymbol.store(p.cRejectSymbol);
        if (snippet != nullptr && length > 14)
            frames = m_pOcr->OCRA2iaGetMicr(snippet + 14, length - 14, true, text, kText, false, type);
        text[kText - 1] = '\0';
        MICR_LOG(MESS, "MICR+OCR LUMOCOCR RESULT: %s (ret=%d)", text, frames);
    } else {
        MICR_LOG(MESS, "m_pOCREngManager NOT Valid");
    }
    MICR_LOG(MESS, "MICR+OCR Frame Count %d", frames);
    if (frames < 1)
        return false;
    // The merge works on its texts in place. The MICR line is stored as the merge aligned it to the
    // merged line (the line as read, with blanks where the merged line has characters it lacks);
    // the OCR line is stored as the reader gave it.
    char ocr[kText];
    std::memcpy(ocr, text, kText);
    char reference[kText];
    std::memcpy(reference, asRead, kText);
    char merged[kText] = {};
    MQmergeOcrMicrNew(spaceless, ocr, p.cRejectSymbol, merged, static_cast<int>(m_pConfig->getRejectConsecutivi()),
                      reference);
    merged[kText - 1] = '\0';
    reference[kText - 1] = '\0';
    return setMicrOcrCodeline(docId, merged, reference, text, font);
}

bool SorterDevice::getMicrWaveform(double* waveform, unsigned int size, unsigned int* count) {
    MICR_LOG(CALL, "GetMicrWaveform(0x%08x,%d)", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(waveform)),
             static_cast<int>(size));
    if (waveform == nullptr || count == nullptr)
        return false;
    // The MICR step rewrites the waveform under the document lock.
    cmnMutexTake(m_hDocListMutex, -1);
    const size_t samples = std::min<size_t>(m_dwMicrSamples.load(), m_MicrWaveformCentred.size());
    const bool fits = size >= samples;
    if (fits) {
        std::copy_n(m_MicrWaveformCentred.data(), samples, waveform);
        *count = static_cast<unsigned int>(samples);
    }
    cmnMutexGive(m_hDocListMutex);
    if (!fits)
        MICR_LOG(ERROR, "MICR Buffer Len Error");
    return fits;
}

void SorterDevice::getLastMicrCodeline(char* buffer, unsigned int length, char* marker) {
    cmnMutexTake(m_hDocListMutex, -1);
    if (buffer != nullptr && length > 0)
        std::snprintf(buffer, length, "%s", m_szLastCodeline);
    if (marker != nullptr)
        *marker = m_cLastMarker;
    cmnMutexGive(m_hDocListMutex);
}

} // namespace SXEngine
