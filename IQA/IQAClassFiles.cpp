// Images of a document read from an image file on disk.

#include "IQAClass.h"

#include "Logging/IQACallLogger.h"
#include "Logging/IQALog.h"
#include "Util/RegularFile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

using QDR::CString;

long CIQAClass::ReadImageFile(const char* path) {
    CtrlCallLogger call(m_pLog, "CIQAClass::ReadImageFile(%s)", path ? path : "");
    if (!m_bStarted) {
        Fail(IQAError_NotInitialized, true);
        return 0;
    }
    int pages = 0;
    if (!GetImageFileInfo(path, pages) || pages < 1)
        return 0;
    long mask = ReadImageFilePage(path, 1, AutomaticSide, AutomaticColorType);
    if (pages >= 2) {
        m_bMultiPage = true;
        mask += ReadImageFilePage(path, 2, AutomaticSide, AutomaticColorType);
    }
    return mask;
}

bool CIQAClass::ReadImageFileEx(IQASides side, IQAColorTypes colorType, long page, const char* path) {
    CtrlCallLogger call(m_pLog, "CIQAClass::ReadImageFileEx(%ld, %ld, %ld, %s)", static_cast<long>(side),
                        static_cast<long>(colorType), page, path ? path : "");
    if (!m_bStarted) {
        Fail(IQAError_NotInitialized, true);
        return false;
    }
    if (side != IQAFront && side != IQARear) {
        Fail(IQAError_InvalidImageSide, true);
        return false;
    }
    if (colorType != IQAPreBinarized && (colorType < IQABitonal || colorType > IQAColor)) {
        Fail(IQAError_InvalidImageColorType, true);
        return false;
    }
    int pages = 0;
    if (!GetImageFileInfo(path, pages))
        return false;
    if (page < 0 || page > pages) {
        if (m_pLog) {
            if (pages == 1)
                m_pLog->LogMessage("ERROR: Page index should be 0 or 1 for single-paged images.");
            else
                m_pLog->LogMessage("ERROR: Page index should be in the range of 1 to %d for multi-paged images.", pages);
        }
        return false;
    }
    if (page == 0)
        page = 1;
    if (page != 1)
        m_bMultiPage = true;
    return ReadImageFilePage(path, static_cast<int>(page), side, colorType) != 0;
}

bool CIQAClass::GetImageFileInfo(const char* path, int& pages) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetImageFileInfo(%s)", path ? path : "");
    if (!m_bEnabled) {
        Fail(IQAError_Disabled, true);
        return false;
    }
    try {
        if (!LoadImageFromDisk(path))
            return false;
        m_TiffReader.SetLittleEndianOnly(true);
        if (m_TiffReader.ReadImageInfo(m_pFileBuffer.get(), static_cast<size_t>(m_FileSize)))
            pages = static_cast<int>(m_TiffReader.GetPageCount());
        else
            pages = m_Probe.GetNumFrames() < 1 ? 1 : m_Probe.GetNumFrames();
        m_bMultiPage = false;
        return true;
    } catch (...) {
        if (m_pLog)
            m_pLog->LogMessage("ERROR: Decode(%s) failed.", path ? path : "");
        return false;
    }
}

bool CIQAClass::InitializeImageFromDiskMemory(int64_t size) {
    CtrlCallLogger call(m_pLog, "CIQAClass::InitializeImageFromDiskMemory()");
    m_pFileBuffer.reset();
    m_FileCapacity = 0;
    m_pJpegStream = nullptr;
    m_pFileBuffer.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!m_pFileBuffer) {
        if (m_pLog)
            m_pLog->LogMessage("ERROR: Failed to allocate image memory.");
        return false;
    }
    std::memset(m_pFileBuffer.get(), 0, static_cast<size_t>(size > 0 ? size : 1));
    m_FileCapacity = size;
    return true;
}

bool CIQAClass::LoadImageFromDisk(const char* path) {
    m_FileSize = 0;
    FILE* file = path ? QDR::OpenRegularStreamForReading(path) : nullptr;
    struct stat status {};
    bool loaded = file != nullptr && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
                  InitializeImageFromDiskMemory(status.st_size);
    if (loaded) {
        const auto size = static_cast<size_t>(status.st_size);
        loaded = size == 0 || std::fread(m_pFileBuffer.get(), 1, size, file) == size;
        if (loaded)
            m_FileSize = status.st_size;
    }
    if (file != nullptr)
        std::fclose(file);
    if (!loaded) {
        Fail(IQAError_UnableToReadFromFile, false);
        return false;
    }
    return SetImagePage(1);
}

bool CIQAClass::SetImagePage(int page) {
    CtrlCallLogger call(m_pLog, "CIQAClass::SetImagePage(%d)", page);
    m_pJpegStream = nullptr;
    m_JpegStreamSize = m_FileSize;
    m_FileFormat = CQdImageFileFormatReader::UnknownFileFormat;
    m_Probe.Destroy();
    m_Probe.SetFrame(page - 1);
    bool decoded = false;
    try {
        m_TiffReader.SetLittleEndianOnly(true);
        size_t length = static_cast<size_t>(m_FileSize);
        const uint8_t* stream =
            m_FileSize > 0 ? m_TiffReader.ExtractJpeg(m_pFileBuffer.get(), length, static_cast<unsigned>(page - 1))
                           : nullptr;
        if (stream != nullptr) {
            m_pJpegStream = stream;
            m_JpegStreamSize = static_cast<int64_t>(length);
            m_FileFormat = CQdImageFileFormatReader::JPG;
            decoded = m_Probe.Decode(stream, length, RasterImage::FormatJPG);
        } else {
            m_FileFormat = m_FormatReader.GetFileFormat(m_pFileBuffer.get(), static_cast<unsigned long>(m_FileSize));
            static const int decoderFormat[] = {RasterImage::FormatTIF, RasterImage::FormatJPG, RasterImage::FormatGIF,
                                                RasterImage::FormatBMP};
            const int format = m_FileFormat >= 0 && m_FileFormat <= 3 ? decoderFormat[m_FileFormat]
                                                                     : RasterImage::FormatUnknown;
            decoded = m_Probe.Decode(m_pFileBuffer.get(), static_cast<size_t>(m_FileSize), format);
        }
    } catch (...) {
        if (m_pLog)
            m_pLog->LogMessage("ERROR: An exception occurred during an attempt to decode the image.");
        decoded = false;
    }
    if (!decoded) {
        Fail(IQAError_UnableToReadFromFile, false);
        return false;
    }
    return true;
}

long CIQAClass::ReadImageFilePage(const char* path, int page, long side, long colorType) {
    CtrlCallLogger call(m_pLog, "CIQAClass::ReadImageFilePage(%s)", path ? path : "");
    if (page < 1)
        page = 1;
    if (m_bMultiPage && !SetImagePage(page))
        return 0;
    if (colorType == AutomaticColorType)
        colorType = m_Probe.GetBpp() == 1 ? IQABitonal : IQAGrayscale;
    if (side == AutomaticSide)
        side = page == 1 ? IQAFront : IQARear;
    const long slot = colorType == IQAPreBinarized ? IQABitonal : colorType;
    const bool stream = m_pJpegStream != nullptr;
    const void* bytes = stream ? static_cast<const void*>(m_pJpegStream) : m_pFileBuffer.get();
    const int64_t count = stream ? m_JpegStreamSize : m_FileSize;
    ImageTestArray& array = m_Tests[side][slot];
    if (!array.UseImage(static_cast<IQASides>(side), static_cast<IQAColorTypes>(slot), bytes, count,
                        stream ? 1 : page, m_FileFormat)) {
        m_LastError = array.GetLastError();
        if (m_pLog)
            m_pLog->LogMessage("ERROR: m_Tests[%ld][%ld]UseImage error: %s.", side, colorType,
                               IQAErrorText(m_LastError));
        return 0;
    }
    if (colorType == IQAPreBinarized)
        m_Tests[side][IQAGrayscale].SetPreBinarizedImageInfo(array.GetImageInfo());
    m_LastError = IQAError_NoError;
    return 1L << (3 * side + slot);
}
