// Feeds arbitrary bytes to the Tolvan plug-in as what the front library hands back: device-list
// entries and image records (their texts for the log), sorter error words, and a device's
// features and version texts (the device configuration document). Texts come without a
// terminating NUL where the bytes run out; nothing may be read beyond what was handed over.

#include "DeviceConfiguration.h"
#include "OEM-API/TolvanAPIWrapper.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes `size` bytes from the front of the input, zero-filled past its end.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    void Take(void* out, size_t size) {
        std::memset(out, 0, size);
        const size_t n = size < m_Size ? size : m_Size;
        std::memcpy(out, m_Data, n);
        m_Data += n;
        m_Size -= n;
    }
    uint32_t Word() {
        uint32_t value = 0;
        Take(&value, sizeof value);
        return value;
    }
    // A text of up to `limit` bytes in a buffer of exactly its length, without a NUL.
    std::string Text(size_t limit) {
        const size_t n = m_Size == 0 ? 0 : m_Data[0] % (limit + 1);
        if (m_Size > 0) {
            ++m_Data;
            --m_Size;
        }
        std::unique_ptr<char[]> buffer(new char[n + 1]);
        Take(buffer.get(), n);
        return std::string(buffer.get(), n);
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);

    DeviceListStruct entry;
    in.Take(&entry, sizeof entry);
    TolvanAPI::GetDeviceListStructLogString(entry);

    const uint32_t count = in.Word() % 11;
    std::vector<_CompressedImage> buffers(count);
    for (_CompressedImage& buffer : buffers)
        buffer.BufferLen = in.Word();
    ImagesStruct images{};
    images.DocNumber = in.Word();
    images.Images = count == 0 ? nullptr : buffers.data();
    in.Take(&images.SnippetFront, sizeof images.SnippetFront);
    TolvanAPI::GetImagesStructLogString(images);

    const uint32_t word = in.Word();
    TolvanAPI::qdr_GetSkApiSorterErrorString(word, false);
    TolvanAPI::qdr_GetMarkSorterErrorString(word, true);
    TolvanAPI::qdr_GetHalvoSorterErrorString(word, false);
    TolvanAPI::qdr_GetSkApiDeviceErrorString(word);

    TolvanPlugin::DeviceConfigurationSources sources;
    in.Take(&sources.features, sizeof sources.features);
    sources.deviceType = static_cast<int32_t>(in.Word() % 9) - 1;
    sources.deviceId = in.Text(10);
    sources.firmwareVersion = in.Text(250);
    sources.engineRelease = in.Text(250);
    sources.apiVersion = in.Text(249);
    sources.driverRelease = in.Text(249);
    sources.micrFont = in.Text(40);
    sources.micrSpaces = in.Text(10);
    TolvanPlugin::DeviceDescription description;
    std::string xml;
    TolvanPlugin::BuildDeviceConfiguration(sources, description, xml);
    TolvanPlugin::BuildUniqueOptionsSupported(sources.features.FrontUltravioletImage,
                                              sources.features.RearUltravioletImage);
    return 0;
}
