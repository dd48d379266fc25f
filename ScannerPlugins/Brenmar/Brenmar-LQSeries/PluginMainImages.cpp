// The item's images in memory: the image block and its scan targets, the delivery to the core,
// and the translation of the library's code-line symbols.

#include "PluginLogging.h"
#include "PluginMain.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

PELLIX_PLUGIN_FILE_LOG()

namespace {

constexpr size_t BitonalAreaSize = 0x300000;
constexpr size_t GrayAreaSize = 0xF00000;
constexpr size_t AreaSizes[PluginMain::AreaCount] = {BitonalAreaSize, BitonalAreaSize, GrayAreaSize, GrayAreaSize,
                                                     GrayAreaSize};
// An area whose first bytes are still zero was not written: every image file starts with its
// signature.
constexpr size_t UnwrittenProbe = 4096;

std::string Replaced(std::string text, std::initializer_list<std::pair<char, char>> table) {
    for (const auto& [from, to] : table)
        for (char& c : text)
            if (c == from)
                c = to;
    return text;
}

} // namespace

size_t PluginMain::AreaCapacity(int area) { return area >= 0 && area < AreaCount ? AreaSizes[area] : 0; }

unsigned char* PluginMain::Area(int area) const {
    size_t offset = 0;
    for (int i = 0; i < area; ++i)
        offset += AreaSizes[i];
    return m_ImageBlock.get() + offset;
}

void PluginMain::sprintfPointer(char* text, size_t size, const void* buffer, size_t capacity) {
    const auto address = static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(buffer));
    if (capacity == 0)
        std::snprintf(text, size, "MD:%ju", address);
    else
        std::snprintf(text, size, "MD:%ju:%zu", address, capacity);
}

// Zeroes what the last scan wrote: the size the library reads from the image, all of an area
// whose image it does not recognise, nothing of an area it did not write.
void PluginMain::ClearImageAreas() {
    for (int area = 0; area < AreaCount; ++area) {
        if (m_AreaDirty[area] == 0)
            continue;
        unsigned char* bytes = Area(area);
        size_t extent = 0;
        for (size_t i = 0; i < UnwrittenProbe; ++i)
            if (bytes[i] != 0) {
                extent = AreaSizes[area];
                break;
            }
        if (extent != 0) {
            const int size = ImageSize(area);
            if (size > 0 && static_cast<size_t>(size) <= AreaSizes[area])
                extent = std::max<size_t>(static_cast<size_t>(size), UnwrittenProbe);
        }
        std::memset(bytes, 0, extent);
        m_AreaDirty[area] = 0;
    }
}

void PluginMain::BuildScanTargets() {
    const bool named = m_ImageTargetsNamed;
    for (int area = FrontBitonalArea; area <= RearGrayArea; ++area) {
        if (named) {
            sprintfPointer(m_ScanTargets[area], sizeof m_ScanTargets[area], Area(area), AreaSizes[area]);
            m_AreaDirty[area] = AreaSizes[area];
        } else {
            m_ScanTargets[area][0] = '\0';
        }
    }
    m_ScanTargets[UltravioletArea][0] = '\0';
}

int PluginMain::ImageSize(int area) {
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return -1;
    char target[64];
    sprintfPointer(target, sizeof target, Area(area), AreaSizes[area]);
    return driver->BRMGetSinglePageSize(reinterpret_cast<unsigned char*>(target));
}

void PluginMain::DeliverImage(int area, const std::string& itemNumber, PellixSides side,
                              PellixImageColorTypes colorType, bool wrap, int bitsPerPixel, uint16_t photometric) {
    const int size = ImageSize(area);
    if (size <= 0 || static_cast<size_t>(size) > AreaSizes[area]) {
        mLog.Log("ERROR: ", "Item ", itemNumber, ": the ", GetSideString(side), " image of colour type ",
                 static_cast<int32_t>(colorType), " is skipped, its size ", size, " is outside its area of ",
                 AreaSizes[area], " bytes.");
        return;
    }
    const unsigned char* bytes = Area(area);
    const void* image = bytes;
    int64_t count = size;
    if (wrap && !(size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)) {
        mLog.Log("Warning: ", "Item ", itemNumber, ": the ", GetSideString(side), " image of colour type ",
                 static_cast<int32_t>(colorType), " is no JPEG and is delivered as the library wrote it.");
    } else if (wrap) {
        // A refused stream leaves the utility holding an earlier item's image: never deliver that.
        if (!m_ImageUtility.CreateTiffWrappedJpeg(image, size, bitsPerPixel, photometric)) {
            mLog.Log("ERROR: ", "Item ", itemNumber, ": the ", GetSideString(side), " image of colour type ",
                     static_cast<int32_t>(colorType), " is skipped, its size ", size,
                     " holds no JPEG stream.");
            return;
        }
        image = m_ImageUtility.GetImageAddress();
        count = m_ImageUtility.GetImageByteCount();
    }
    const std::string xml = CreateNewImageXmlString(itemNumber, side, colorType);
    if (PellixInterface* host = Host())
        host->NewImage(DeviceId(), const_cast<void*>(image), count, xml);
}

void PluginMain::ProvideImages(std::string itemNumber) {
    QDR_CALL_LOGGER(callLog, mLog, itemNumber);
    const bool wrap = m_TiffImages;
    if (m_NeedFrontImage1)
        DeliverImage(FrontBitonalArea, itemNumber, TransportFront, ImageColorTypeBitonal, false, 0, 0);
    if (m_NeedRearImage1)
        DeliverImage(RearBitonalArea, itemNumber, TransportRear, ImageColorTypeBitonal, false, 0, 0);
    const char* colorLine = "Images Returned will be color because the Driver Option Use Color is true";
    if (m_NeedFrontImage2) {
        if (m_ColorImages)
            mLog.Log(colorLine);
        DeliverImage(FrontGrayArea, itemNumber, TransportFront, ImageColorTypeGrayscale, wrap, 8, 2);
    }
    if (m_NeedRearImage2) {
        if (m_ColorImages)
            mLog.Log(colorLine);
        DeliverImage(RearGrayArea, itemNumber, TransportRear, ImageColorTypeGrayscale, wrap, 8, 2);
    }
    if (m_NeedFrontImage4)
        DeliverImage(UltravioletArea, itemNumber, TransportFront, ImageColorTypeUltraviolet, false, 0, 0);
    const bool bothGray = m_NeedFrontImage2 && m_NeedRearImage2;
    if (m_NeedFrontImage3 && !bothGray)
        DeliverImage(FrontGrayArea, itemNumber, TransportFront, ImageColorTypeColor, wrap, 24, 6);
    if (m_NeedRearImage3 && !bothGray)
        DeliverImage(RearGrayArea, itemNumber, TransportRear, ImageColorTypeColor, wrap, 24, 6);
}

std::string PluginMain::convertMicrSymbols(std::string text) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, text);
    if (m_CodeLineSymbolSet == 11)
        return callLog.Return(Replaced(std::move(text), {{':', 'c'}, {';', 'b'}, {'<', '-'}, {'=', 'e'}, {'>', 'd'}, {'@', '!'}}));
    return callLog.Return(Replaced(std::move(text), {{';', 'b'}, {':', 'd'}, {'<', 'c'}, {'=', '-'}, {'@', '!'}}));
}

std::string PluginMain::convertOCRSymbols(std::string text) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, text);
    return callLog.Return(Replaced(std::move(text), {{';', 'b'}, {':', 'd'}, {'<', 'c'}, {'=', '-'}, {'@', '!'}}));
}
