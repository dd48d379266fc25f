#include "ItemInfo.h"

#include "Util/stdString.h"

#include <algorithm>
#include <cstring>

using QDR::Util::stdString::trimWhite;

ItemInfo::ItemInfo(long itemId) : m_ItemId(itemId) {}

bool ItemInfo::SetMicrText(long reader, const std::string& text) {
    if (reader < 1 || reader > MicrReaderCount)
        return false;
    m_MicrText[reader - 1] = text;
    return true;
}

std::string ItemInfo::GetMicrText(long reader) const {
    if (reader < 1 || reader > MicrReaderCount)
        return "Invalid MICR reader number";
    return m_MicrText[reader - 1];
}

bool ItemInfo::SetOcrText(long line, const std::string& text) {
    if (line < 1 || line > OcrLineCount)
        return false;
    m_OcrText[line - 1] = text;
    return true;
}

std::string ItemInfo::GetOcrText(long line) const {
    if (line < 1 || line > OcrLineCount)
        return "Invalid OCR reader number";
    return m_OcrText[line - 1];
}

void ItemInfo::SetEncodeText(const char* text) {
    if (text == nullptr) {
        m_NeedEncode = false;
        return;
    }
    m_EncodeText = trimWhite(text);
    m_NeedEncode = !m_EncodeText.empty();
}

bool ItemInfo::SetEndorseText(PellixSides side, long line, const std::string& text) {
    if (!SideIsValid(side) || line < 1 || line > EndorseLineCount)
        return false;
    auto& lines = m_EndorseText[side];
    lines[line - 1] = trimWhite(text);
    m_NeedEndorse[side] = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); });
    return true;
}

std::string ItemInfo::GetEndorseText(PellixSides side, long line) const {
    if (!SideIsValid(side) || line < 1 || line > EndorseLineCount)
        return "Invalid line number";
    return m_EndorseText[side][line - 1];
}

bool ItemInfo::SetEndorsementPosition(PellixSides side, long position) {
    if (!SideIsValid(side))
        return false;
    m_EndorsementPosition[side].set = true;
    m_EndorsementPosition[side].position = position;
    return true;
}

bool ItemInfo::GetEndorsementPosition(PellixSides side, long& position) const {
    if (!SideIsValid(side) || !m_EndorsementPosition[side].set)
        return false;
    position = m_EndorsementPosition[side].position;
    return true;
}

bool ItemInfo::SetStampNumber(PellixSides side, long stampNumber, long position) {
    if (!SideIsValid(side))
        return false;
    m_StampNumber[side] = stampNumber;
    m_StampPosition[side] = position;
    m_NeedStamp[side] = true;
    return true;
}

long ItemInfo::GetStampNumber(PellixSides side) const { return SideIsValid(side) ? m_StampNumber[side] : 0; }
long ItemInfo::GetStampPosition(PellixSides side) const { return SideIsValid(side) ? m_StampPosition[side] : 0; }
bool ItemInfo::NeedEndorse(PellixSides side) const { return SideIsValid(side) && m_NeedEndorse[side]; }
bool ItemInfo::NeedStamp(PellixSides side) const { return SideIsValid(side) && m_NeedStamp[side]; }

void ItemInfo::SetMicrofilmText(const char* text) {
    m_MicrofilmText = text ? text : "";
    m_NeedMicrofilm = true;
}

void ItemInfo::SetMicrofilmBlipType(PellixBlipTypes type) {
    m_MicrofilmBlipType = type;
    m_NeedMicrofilm = true;
}

void ItemInfo::SetExceptionInfo(const char* description) {
    m_ExceptionDescription = description ? description : "";
    m_CausedException = true;
}

void ItemInfo::ClearAllOutput() {
    m_TargetPocket = 0;
    m_MicrofilmBlipType = TransportNoBlip;
    for (auto& position : m_EndorsementPosition)
        position.set = false;
    m_StampNumber = {};
    m_StampPosition = {};
    m_NeedEncode = false;
    m_NeedEndorse = {};
    m_NeedStamp = {};
    m_NeedMicrofilm = false;
    m_ImageCaptureRequested = false;
}

void ItemInfo::SetWaitingForAppReleaseState(bool waiting) {
    m_WaitingForAppRelease = waiting;
    m_ReleasedToPocket = !waiting && !m_WaitingForDriverRelease;
}

// The driver's release does not look at the application's flag.
void ItemInfo::SetWaitingForDriverReleaseState(bool waiting) {
    m_WaitingForDriverRelease = waiting;
    m_ReleasedToPocket = !waiting;
}

void ItemInfo::SetIsComplete(bool complete) {
    m_Complete = complete;
    if (!complete)
        return;
    m_Suspended = false;
    m_WaitingForAppRelease = false;
    m_WaitingForDriverRelease = false;
    m_ReleasedToPocket = true;
}

bool ItemInfo::SetImageInfo(PellixSides side, PellixImageColorTypes colorType, const uint8_t* bytes, long length) {
    if (!ImageSlotIsValid(side, colorType) || length < 0)
        return false;
    ImageSlot& slot = m_Images[side][colorType];
    slot.convertedToZuveVode = false;
    if (bytes != nullptr && length != 0)
        slot.bytes.Assign(bytes, static_cast<size_t>(length));
    else
        slot.bytes = QDR::Util::ByteBuffer(); // releases the memory, not only the contents
    return true;
}

const uint8_t* ItemInfo::GetImageAddress(PellixSides side, PellixImageColorTypes colorType) const {
    return ImageSlotIsValid(side, colorType) ? m_Images[side][colorType].bytes.GetAddress() : nullptr;
}

long ItemInfo::GetImageByteCount(PellixSides side, PellixImageColorTypes colorType) const {
    return ImageSlotIsValid(side, colorType) ? static_cast<long>(m_Images[side][colorType].bytes.GetSize()) : 0;
}

bool ItemInfo::SetConvertedToZuveVode(PellixSides side, PellixImageColorTypes colorType, bool converted) {
    if (!ImageSlotIsValid(side, colorType) || m_Images[side][colorType].bytes.GetSize() == 0)
        return false;
    m_Images[side][colorType].convertedToZuveVode = converted;
    return true;
}

bool ItemInfo::GetConvertedToZuveVode(PellixSides side, PellixImageColorTypes colorType) const {
    if (!ImageSlotIsValid(side, colorType) || m_Images[side][colorType].bytes.GetSize() == 0)
        return false;
    return m_Images[side][colorType].convertedToZuveVode;
}

bool ItemInfo::SetImageSnippetInfo(long snippet, const uint8_t* bytes, unsigned long length) {
    if (snippet < 1 || snippet > SnippetCount)
        return false;
    m_Snippets[snippet - 1].Assign(bytes, length);
    return true;
}

const uint8_t* ItemInfo::GetImageSnippetAddress(long snippet) const {
    if (snippet < 1 || snippet > SnippetCount)
        return nullptr;
    return m_Snippets[snippet - 1].GetAddress();
}

long ItemInfo::GetImageSnippetByteCount(long snippet) const {
    if (snippet < 1 || snippet > SnippetCount)
        return 0;
    return static_cast<long>(m_Snippets[snippet - 1].GetSize());
}

void ItemInfo::StoreItemUserData(const uint8_t* bytes, size_t length) {
    length = bytes ? std::min(length, static_cast<size_t>(ItemUserDataSize)) : 0;
    if (bytes != nullptr && length > 0)
        std::memcpy(m_ItemUserData.data(), bytes, length);
    m_ItemUserDataSize = static_cast<long>(length);
}

void ItemInfo::SetImageFileSetItemText(const char* text) {
    if (text == nullptr) {
        StoreItemUserData(nullptr, 0);
        return;
    }
    StoreItemUserData(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

std::string ItemInfo::GetImageFileSetItemText() const {
    const char* data = reinterpret_cast<const char*>(m_ItemUserData.data());
    size_t length = 0;
    while (length < static_cast<size_t>(m_ItemUserDataSize) && data[length] != '\0')
        ++length;
    return std::string(data, length);
}

// A negative length would read far beyond the caller's bytes: it is refused.
void ItemInfo::SetImageFileSetItemBinData(const uint8_t* bytes, long length) {
    if (length < 0)
        return;
    StoreItemUserData(bytes, bytes ? static_cast<size_t>(length) : 0);
}

bool ItemInfo::IQAIndexIsValid(PellixSides side, int32_t colorType, int32_t test, int32_t valueIndex) {
    return SideIsValid(side) && colorType >= 0 && colorType < IQAColorTypeCount && test >= 1 &&
           test <= IQATestCount && valueIndex >= 1 && valueIndex <= IQAValueCount;
}

bool ItemInfo::SetIQATestResult(PellixSides side, int32_t colorType, int32_t test, int32_t valueIndex,
                                int32_t value) {
    if (!IQAIndexIsValid(side, colorType, test, valueIndex))
        return false;
    m_IQAResults[side][colorType][test - 1][valueIndex - 1] = value;
    return true;
}

int32_t ItemInfo::GetIQATestResult(PellixSides side, int32_t colorType, int32_t test, int32_t valueIndex) const {
    if (!IQAIndexIsValid(side, colorType, test, valueIndex))
        return 0;
    int32_t value = m_IQAResults[side][colorType][test - 1][valueIndex - 1];
    return valueIndex == 1 ? std::max(value, 0) : value;
}
