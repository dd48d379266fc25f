#include "ImageTests/ImageInfo.h"

#include "Logging/IQACallLogger.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

using QDR::CString;

const char* IQAErrorText(int error) {
    static const char* const texts[15] = {
        "No error",
        "IQA not intialized",
        "Unable To Initialize Image Library",
        "Invalid image side",
        "Invalid image color type",
        "IQAError_InvalidTestNumber",
        "Invalid test ID",
        "Invalid test result ID",
        "Invalid test result number",
        "Invalid test failure number",
        "IQA disabled",
        "File does not exist",
        "Unable to write to file",
        "Unable to read from file",
        "Unable to use Image",
    };
    return error >= 0 && error <= 14 ? texts[error] : nullptr;
}

uint32_t ImageInfo::m_ByteToBitCount[256];
bool ImageInfo::m_HaveBitToByteCount = false;

void ImageInfo::SetupByteToBitCountTable() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int value = 0; value < 256; ++value)
            m_ByteToBitCount[value] = static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(value)));
        m_HaveBitToByteCount = true;
    });
}

namespace {

constexpr size_t InitialRowCapacity = 2048;

int DecoderFormat(int fileFormat) {
    switch (fileFormat) {
    case CQdImageFileFormatReader::TIF:
        return RasterImage::FormatTIF;
    case CQdImageFileFormatReader::JPG:
        return RasterImage::FormatJPG;
    case CQdImageFileFormatReader::GIF:
        return RasterImage::FormatGIF;
    case CQdImageFileFormatReader::BMP:
        return RasterImage::FormatBMP;
    default:
        return RasterImage::FormatUnknown;
    }
}

// A resolution outside 50..300, or 96 (what an image without one reports), counts as 100.
int64_t SettleResolution(int64_t dpi) { return dpi < 50 || dpi == 96 || dpi > 300 ? 100 : dpi; }

} // namespace

ImageInfo::ImageInfo() : m_RowCounts(InitialRowCapacity, 0) {
    SetupByteToBitCountTable();
    m_TiffReader.SetLittleEndianOnly(true);
    DiscardImage();
}

ImageInfo::~ImageInfo() { DiscardImage(); }

void ImageInfo::SetImageType(IQASides side, IQAColorTypes colorType, ProcessedImageTypes kind) {
    m_Side = side;
    m_ColorType = colorType;
    m_Kind = kind;
}

CString ImageInfo::GetColorTypeString() const {
    switch (m_ColorType) {
    case IQABitonal:
        return "Bitonal";
    case IQAGrayscale:
        return "Grayscale";
    case IQAColor:
        return "Color";
    default:
        return "Unknown";
    }
}

CString ImageInfo::GetSideString() const {
    switch (m_Side) {
    case IQAFront:
        return "Front";
    case IQARear:
        return "Rear";
    default:
        return "Unknown";
    }
}

void ImageInfo::DropMeasurements() {
    m_WidthIn100th = m_HeightIn100th = m_WidthIn10th = m_HeightIn10th = -1;
    m_BottomFrameRows = m_TopFrameRows = m_MinLeftRun = m_MinRightRun = -1;
    m_DarkestLevel = m_LightestLevel = m_BlackestAverage = m_WhitestAverage = -1;
    m_BlackPixelCount = -1;
    for (CornerSize& corner : m_FoldedCorners)
        corner = {0, 0};
    std::vector<int32_t>().swap(m_FrameLeft);
    std::vector<int32_t>().swap(m_FrameRight);
    std::vector<int32_t>().swap(m_FrameTop);
    std::vector<int32_t>().swap(m_FrameBottom);
    if (m_bRowCountsValid) {
        std::fill(m_RowCounts.begin(), m_RowCounts.end(), 0);
        m_bRowCountsValid = false;
    }
    m_WorkingCopy.Destroy();
    m_pDIB = nullptr;
    std::memset(m_Histogram, 0, sizeof m_Histogram);
    m_bHistogramValid = false;
    m_HistogramMargin = 0;
    m_Averages.clear();
    m_LastMargin = 0;
}

void ImageInfo::DiscardImage() {
    m_bImagePresent = false;
    m_CompressedSize = -1;
    m_Width = m_Height = m_XRes = m_YRes = -1;
    m_BitsPerPixel = -1;
    DropMeasurements();
    if (m_pImage != nullptr && m_pImage->IsValid() && !m_pImage->Destroy())
        LogError("Call to IsValid() or Destroy() failed.");
}

void ImageInfo::LogError(const char* text) const {
    if (m_pLog)
        m_pLog->LogImageInfoError("%s", text);
}

bool ImageInfo::UseImage(const void* data, int64_t byteCount, int64_t page, int format) {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::UseImage(%ld, %ld, %ld)",
                             static_cast<long>(reinterpret_cast<intptr_t>(data)), static_cast<long>(byteCount),
                             static_cast<long>(page));
    if (byteCount < 1) {
        if (m_pLog)
            m_pLog->LogImageInfoError("ByteCount <= 0, %li (0x%lx).", static_cast<long>(byteCount),
                                      static_cast<unsigned long>(byteCount));
        return false;
    }
    // Whatever was measured of an earlier image in this record belongs to that image.
    DiscardImage();
    if (m_pImage == nullptr || data == nullptr) {
        if (m_pLog)
            m_pLog->LogImageInfoError("Image does not exist.");
        return false;
    }

    if (page < 1) {
        try {
            std::vector<uint8_t> copy;
            try {
                copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + byteCount);
            } catch (const std::bad_alloc&) {
                if (m_pLog)
                    m_pLog->LogImageInfoError("Failed to allocate heap memory.");
                return false;
            }
            m_pImage->SetFrame(0);
            // A TIFF whose first page holds old-style JPEG is decoded from its JPEG stream.
            QdTiffImage extractor;
            extractor.SetLittleEndianOnly(true);
            size_t streamLength = copy.size();
            const uint8_t* decoded = extractor.ExtractJpeg(copy.data(), streamLength, 0);
            size_t decodedLength = streamLength;
            if (decoded != nullptr) {
                if (!m_pImage->Decode(decoded, decodedLength, RasterImage::FormatJPG)) {
                    // A stream that broke in decoding is one of the load's other failures.
                    if (m_pImage->GetDecodeResult() == RasterImage::DecodeError)
                        LogError("Decode() failed.");
                    return false;
                }
            } else {
                ImageInfoCallLogger load(m_pLog, "ImageInfo::LoadImage(%ld, %ld)",
                                         static_cast<long>(reinterpret_cast<intptr_t>(copy.data())),
                                         static_cast<long>(byteCount));
                decoded = copy.data();
                decodedLength = copy.size();
                const int format = m_FormatReader.GetFileFormat(copy.data(), copy.size());
                if (!m_pImage->Decode(copy.data(), copy.size(), DecoderFormat(format))) {
                    if (m_pImage->GetDecodeResult() == RasterImage::DecodeError)
                        LogError("Call to Decode() failed.");
                    return false;
                }
            }
            m_bImagePresent = LoadBitmapInfo(ImageSourceMemory, decoded, static_cast<int64_t>(decodedLength),
                                             nullptr, 0) &&
                              VerifyBitsPerPixel();
            return m_bImagePresent;
        } catch (...) {
            if (m_pLog)
                m_pLog->LogImageInfoError("Decode() failed.");
            m_bImagePresent = false;
            return false;
        }
    }

    try {
        m_pImage->SetFrame(static_cast<int>(page - 1));
        ImageInfoCallLogger load(m_pLog, "ImageInfo::LoadImage(%ld, %ld)",
                                 static_cast<long>(reinterpret_cast<intptr_t>(data)), static_cast<long>(byteCount));
        if (format == CQdImageFileFormatReader::UnknownFileFormat)
            format = m_FormatReader.GetFileFormat(data, static_cast<unsigned long>(byteCount));
        if (!m_pImage->Decode(static_cast<const uint8_t*>(data), static_cast<size_t>(byteCount),
                              DecoderFormat(format))) {
            if (m_pImage->GetDecodeResult() == RasterImage::DecodeError)
                LogError("Call to Decode() failed.");
            LogError("Decode() failed.");
            return false;
        }
    } catch (...) {
        if (m_pLog) {
            m_pLog->LogMessage("ERROR: An exception occurred during an attempt to decode the image.");
            m_pLog->LogImageInfoError("Decode() failed.");
        }
        return false;
    }
    m_bImagePresent = LoadBitmapInfo(ImageSourceFilePage, data, byteCount, nullptr, static_cast<int32_t>(page)) &&
                      VerifyBitsPerPixel();
    return m_bImagePresent;
}

bool ImageInfo::LoadBitmapInfo(ImageSource source, const void* data, int64_t byteCount, const ImageInfo* other,
                               int32_t page) {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::LoadBitmapInfo(%d, %ld, %ld, %ld, %d)", static_cast<int>(source),
                             static_cast<long>(reinterpret_cast<intptr_t>(data)), static_cast<long>(byteCount),
                             static_cast<long>(reinterpret_cast<intptr_t>(other)), page);
    m_bTiff = false;
    switch (source) {
    case ImageSourceOtherRecord:
        if (other == nullptr || m_pImage == nullptr)
            return false;
        m_Width = other->m_Width;
        m_Height = other->m_Height;
        m_XRes = other->m_XRes;
        m_YRes = other->m_YRes;
        if (m_Width < 1 || m_Height < 1 ||
            !m_pImage->Create(static_cast<uint32_t>(m_Width), static_cast<uint32_t>(m_Height), 1,
                              RasterImage::FormatTIF)) {
            if (m_pLog)
                m_pLog->LogImageInfoError("Failed to initialize the image.");
            return false;
        }
        m_pImage->SetXDPI(static_cast<long>(m_XRes));
        m_pImage->SetYDPI(static_cast<long>(m_YRes));
        return true;
    case ImageSourceMemory:
    case ImageSourceFilePage: {
        const int32_t index = source == ImageSourceMemory ? page : page - 1;
        if (data != nullptr && byteCount > 0 && m_TiffReader.Read(data, static_cast<size_t>(byteCount))) {
            m_bTiff = true;
            m_CompressedSize = static_cast<int64_t>(m_TiffReader.StripByteCount(static_cast<unsigned>(index), 0, true));
        } else {
            m_CompressedSize = byteCount;
        }
        LoadBitmapCommonInfo(index);
        return true;
    }
    default:
        return false;
    }
}

bool ImageInfo::LoadBitmapCommonInfo(int32_t page) {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::LoadBitmapCommonInfo(%d)", page);
    if (m_pImage != nullptr && m_pImage->IsValid()) {
        m_Width = m_pImage->GetWidth();
        m_Height = m_pImage->GetHeight();
        m_BitsPerPixel = static_cast<int16_t>(m_pImage->GetBpp());
    } else if (m_pLog) {
        m_pLog->LogImageInfoError("Call to retrieve image information failed.");
    }
    if (m_Height > static_cast<int64_t>(m_RowCounts.size()))
        m_RowCounts.resize(static_cast<size_t>(m_Height));
    std::fill(m_RowCounts.begin(), m_RowCounts.end(), 0);

    if (m_bTiff) {
        m_XRes = static_cast<int64_t>(m_TiffReader.XResolution(static_cast<unsigned>(page)));
        m_YRes = static_cast<int64_t>(m_TiffReader.YResolution(static_cast<unsigned>(page)));
    } else {
        // A resolution the decoder cannot give keeps the record's, which the rule below settles.
        const long x = m_pImage ? m_pImage->GetXDPI() : RasterImage::UnreadableDpi;
        const long y = m_pImage ? m_pImage->GetYDPI() : RasterImage::UnreadableDpi;
        if (x != RasterImage::UnreadableDpi)
            m_XRes = x;
        if (y != RasterImage::UnreadableDpi)
            m_YRes = y;
        if (x == RasterImage::UnreadableDpi || y == RasterImage::UnreadableDpi)
            LogError("Call to GetXDPI() or GetYDPI failed.");
    }
    m_XRes = SettleResolution(m_XRes);
    m_YRes = SettleResolution(m_YRes);
    return true;
}

bool ImageInfo::VerifyBitsPerPixel() {
    if (m_ColorType == IQABitonal ? m_BitsPerPixel == 1 : m_BitsPerPixel != 1)
        return true;
    if (m_pLog) {
        if (m_ColorType == IQABitonal)
            m_pLog->LogImageInfoError("Wrong number of bits per pixel (%d) for a bitonal image.", m_BitsPerPixel);
        else
            m_pLog->LogImageInfoError("Wrong number of bits per pixel (%d) for a grayscale image.", m_BitsPerPixel);
    }
    return false;
}

namespace {

int64_t Rounded(double value) { return static_cast<int64_t>(value + 0.5); }

} // namespace

int64_t ImageInfo::GetImageWidthIn100th() {
    if (m_WidthIn100th < 0 && m_XRes > 0)
        m_WidthIn100th = Rounded(static_cast<float>(m_Width) * 100.0f / static_cast<float>(m_XRes));
    return m_WidthIn100th;
}

int64_t ImageInfo::GetImageHeightIn100th() {
    if (m_HeightIn100th < 0 && m_YRes > 0)
        m_HeightIn100th = Rounded(static_cast<float>(m_Height) * 100.0f / static_cast<float>(m_YRes));
    return m_HeightIn100th;
}

int64_t ImageInfo::GetImageWidthIn10th() {
    if (m_WidthIn10th < 0 && m_XRes > 0)
        m_WidthIn10th = Rounded(static_cast<float>(m_Width) / static_cast<float>(m_XRes) * 10.0f);
    return m_WidthIn10th;
}

int64_t ImageInfo::GetImageHeightIn10th() {
    if (m_HeightIn10th < 0 && m_YRes > 0)
        m_HeightIn10th = Rounded(static_cast<float>(m_Height) / static_cast<float>(m_YRes) * 10.0f);
    return m_HeightIn10th;
}

int64_t ImageInfo::GetImage100thsToPixels(int64_t hundredths) const {
    return Rounded(static_cast<double>(static_cast<float>(hundredths) / 100.0f) * static_cast<double>(m_YRes));
}

int64_t ImageInfo::GetImagePixelsTo10ths(int64_t pixels) const {
    if (m_YRes <= 0)
        return 0;
    return Rounded(static_cast<float>(pixels) * 10.0f / static_cast<float>(m_YRes));
}

void ImageInfo::SetImageXRes(int64_t dpi) {
    if (dpi != m_XRes && dpi >= 50 && dpi <= 300)
        m_XRes = dpi;
}

void ImageInfo::SetImageYRes(int64_t dpi) {
    if (dpi != m_YRes && dpi >= 50 && dpi <= 300)
        m_YRes = dpi;
}

bool ImageInfo::ConvertImageToDIBInMemory(BITMAPINFOHEADER*& bitmap) {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::ConvertImageToDIBInMemory()");
    if (m_pDIB != nullptr) {
        bitmap = m_pDIB;
        return true;
    }
    if (m_pImage == nullptr) {
        if (m_pLog)
            m_pLog->LogImageInfoError("Image does not exist.");
        return false;
    }
    if (!m_WorkingCopy.Copy(*m_pImage, true, true, true) || !m_WorkingCopy.IsValid()) {
        if (m_pLog)
            m_pLog->LogImageInfoError("An exception occurred during an attempt to copy the image.");
        return false;
    }
    m_pDIB = m_WorkingCopy.GetDIB();
    // From here on a set bit of a bitonal bitmap is black, whatever the file's palette said.
    if (m_pDIB->biBitCount == 1 && m_WorkingCopy.GetPaletteColor(0).rgbBlue == 0) {
        uint8_t* bits = DIB::FindDIBBits(m_pDIB);
        for (uint32_t i = 0; i < m_pDIB->biSizeImage; ++i)
            bits[i] = static_cast<uint8_t>(~bits[i]);
    }
    bitmap = m_pDIB;
    return true;
}

void ImageInfo::GetDIBRowByteCount(const BITMAPINFOHEADER* bitmap, int32_t& rowStride, int32_t& pixelBytes,
                                   uint8_t& lastByteMask) const {
    const uint64_t bits = static_cast<uint64_t>(bitmap->biBitCount) * static_cast<uint32_t>(bitmap->biWidth);
    rowStride = static_cast<int32_t>(bits / 32 * 4 + (bits % 32 ? 4 : 0));
    pixelBytes = static_cast<int32_t>((bits + 7) / 8);
    lastByteMask = bits % 8 ? GetLeftByteRemainderBitMask(static_cast<int32_t>(bits % 8)) : 0;
}

void ImageInfo::GetDIBRowMemoryByteCount(const BITMAPINFOHEADER* bitmap, int32_t& rowStride) const {
    rowStride = static_cast<int32_t>(DIB::BytesPerLine(bitmap));
}

uint8_t ImageInfo::GetLeftByteRemainderBitMask(int32_t n) {
    return n >= 1 && n <= 8 ? static_cast<uint8_t>(0xFF << (8 - n)) : 0;
}

uint8_t ImageInfo::GetRightByteRemainderBitMask(int32_t n) {
    return n >= 1 && n <= 7 ? static_cast<uint8_t>(0xFF >> n) : 0xFF;
}

int32_t ImageInfo::ConvertPixelMaskToBitCount(uint8_t mask) {
    for (int32_t n = 1; n <= 7; ++n)
        if (mask == GetLeftByteRemainderBitMask(n))
            return n;
    return 8;
}

bool ImageInfo::DumpPixelCount(const int32_t* values, int32_t count) const {
    FILE* file = std::fopen("BitCount.txt", "w");
    if (file == nullptr)
        return false;
    for (int32_t i = 0; values != nullptr && i < count; ++i)
        std::fprintf(file, "Row[%d]=%d\n", i, values[i]);
    std::fclose(file);
    return true;
}

bool ImageInfo::WriteDIBToFile(const uint8_t* data, const char* path) {
    if (data == nullptr || path == nullptr)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    const uint32_t length = data[2] | (data[3] << 8) | (data[4] << 16) | (static_cast<uint32_t>(data[5]) << 24);
    std::fwrite(data, 1, length, file);
    std::fclose(file);
    return true;
}
