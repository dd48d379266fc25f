#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <climits>

const ZuvuvAvizValidator::TagInfo ZuvuvAvizValidator::m_TagInfo[] = {
    {TIFF_NewSubfileType, false, TIFF_Long, 0},
    {TIFF_ImageWidth, true, TIFF_Short, TIFF_Long},
    {TIFF_ImageLength, true, TIFF_Short, TIFF_Long},
    {TIFF_BitsPerSample, false, TIFF_Short, 0},
    {TIFF_Compression, true, TIFF_Short, 0},
    {TIFF_Photometric, true, TIFF_Short, 0},
    {TIFF_Thresholding, false, TIFF_Short, 0},
    {TIFF_FillOrder, false, TIFF_Short, 0},
    {TIFF_StripOffsets, true, TIFF_Short, TIFF_Long},
    {TIFF_Orientation, false, TIFF_Short, 0},
    {TIFF_SamplesPerPixel, false, TIFF_Short, 0},
    {TIFF_RowsPerStrip, true, TIFF_Short, TIFF_Long},
    {TIFF_StripByteCounts, true, TIFF_Short, TIFF_Long},
    {TIFF_XResolution, true, TIFF_Rational, 0},
    {TIFF_YResolution, true, TIFF_Rational, 0},
    {TIFF_T6Options, false, TIFF_Long, 0},
    {TIFF_ResolutionUnit, false, TIFF_Short, 0},
    {0, false, 0, 0},
};

namespace {
const char Quote = '"';
}

bool ZuvuvAvizValidator::Use(TIFF_FileReader* reader) {
    m_CannotConvertMsgs.clear();
    m_CanConvertMsgs.clear();
    m_VariantMsgs.clear();
    m_bTestsRun = false;
    m_pReader = nullptr;
    m_pHeader = nullptr;
    m_pIFD = nullptr;
    if (reader == nullptr || !reader->WasRead())
        return false;
    m_pReader = reader;
    m_pHeader = reader->GetFileHeader();
    m_pIFD = reader->GetIFD(1);
    return true;
}

bool ZuvuvAvizValidator::IsTTCompatible() {
    if (!m_bTestsRun)
        RunTests();
    return m_CannotConvertMsgs.empty() && m_CanConvertMsgs.empty();
}

bool ZuvuvAvizValidator::HasVariants() {
    if (!m_bTestsRun)
        RunTests();
    return !m_VariantMsgs.empty();
}

bool ZuvuvAvizValidator::RunTests() {
    ByteOrderOk();
    IFDStructureIsOk();
    TagOrderOk();
    TagDataTypesOk();
    HasExtraTags();
    RequiredTagsPresent();
    TagsValuesOk();
    m_bTestsRun = true;
    return true;
}

std::string ZuvuvAvizValidator::GetMsg(const std::vector<std::string>& list, const char* name, int index) {
    if (index < 1 || index > static_cast<int>(list.size()))
        return std::string(name) + "(" + std::to_string(index) + ") - Bad msg index";
    return list[static_cast<size_t>(index - 1)];
}

std::string ZuvuvAvizValidator::GetCannotConvertMsg(int index) const {
    return GetMsg(m_CannotConvertMsgs, "GetCannotConvertMsg", index);
}
std::string ZuvuvAvizValidator::GetCanConvertMsg(int index) const {
    return GetMsg(m_CanConvertMsgs, "GetCanConvertMsg", index);
}
std::string ZuvuvAvizValidator::GetVariantMsg(int index) const {
    return GetMsg(m_VariantMsgs, "GetVariantMsg", index);
}

const ZuvuvAvizValidator::TagInfo* ZuvuvAvizValidator::FindTagInfo(int tag) {
    for (const TagInfo* row = m_TagInfo; row->m_Tag != 0 && row->m_Tag <= tag; ++row) {
        if (row->m_Tag == tag)
            return row;
    }
    return nullptr;
}

bool ZuvuvAvizValidator::IsSimpleNumericType(int type) {
    switch (type) {
    case TIFF_Byte:
    case TIFF_Short:
    case TIFF_Long:
    case TIFF_SByte:
    case TIFF_SShort:
    case TIFF_SLong:
        return true;
    default:
        return false;
    }
}

bool ZuvuvAvizValidator::ByteOrderOk() {
    if (m_pHeader == nullptr) {
        m_CannotConvertMsgs.push_back("Invalid byte order: Invalid Format (0)");
        return false;
    }
    std::string order = m_pHeader->GetByteOrderType();
    if (order == "II")
        return true;
    if (order == "MM")
        m_CannotConvertMsgs.push_back(std::string("Invalid byte order: ") + Quote + "MM" + Quote);
    else
        m_CannotConvertMsgs.push_back("Invalid byte order: " + order);
    return false;
}

bool ZuvuvAvizValidator::IFDStructureIsOk() {
    if (m_pIFD == nullptr) {
        // Every later test needs directory 1.
        m_CannotConvertMsgs.push_back("No image file directory");
        return false;
    }
    if (m_pIFD->GetNextIFDOffset() == 0)
        return true;
    m_CanConvertMsgs.push_back("Next IFD offset is invalid (" + std::to_string(m_pIFD->GetNextIFDOffset()) + ")");
    return false;
}

bool ZuvuvAvizValidator::TagOrderOk() {
    if (m_pIFD == nullptr)
        return true;
    int previous = 0;
    for (int i = 1; i <= m_pIFD->GetTagCount(); ++i) {
        int id = m_pIFD->GetTag(i)->GetTagId();
        if (id <= previous) {
            m_CanConvertMsgs.push_back("Tag IDs are not in increasing order");
            return false;
        }
        previous = id;
    }
    return true;
}

bool ZuvuvAvizValidator::TagHadAllowedDataType(TIFF_Tag* tag) const {
    const TagInfo* info = FindTagInfo(tag->GetTagId());
    if (info == nullptr)
        return true;
    int type = tag->GetDataType();
    return type == info->m_DataType1 || (info->m_DataType2 != 0 && type == info->m_DataType2);
}

bool ZuvuvAvizValidator::TagDataTypesOk() {
    if (m_pIFD == nullptr)
        return true;
    bool ok = true;
    for (int i = 1; i <= m_pIFD->GetTagCount(); ++i) {
        TIFF_Tag* tag = m_pIFD->GetTag(i);
        if (TagHadAllowedDataType(tag))
            continue;
        ok = false;
        std::string msg = Quote + tag->GetName() + Quote + " tag has an invalid data type (" +
                          tag->GetDataTypeName() + ")";
        const TagInfo* info = FindTagInfo(tag->GetTagId());
        if (IsSimpleNumericType(tag->GetDataType()) && IsSimpleNumericType(info->m_DataType1))
            m_CanConvertMsgs.push_back(msg);
        else
            m_CannotConvertMsgs.push_back(msg);
    }
    return ok;
}

bool ZuvuvAvizValidator::IsAnExtraTag(TIFF_Tag* tag) const { return FindTagInfo(tag->GetTagId()) == nullptr; }

bool ZuvuvAvizValidator::HasExtraTags() {
    if (m_pIFD == nullptr)
        return false;
    bool found = false;
    for (int i = 1; i <= m_pIFD->GetTagCount(); ++i) {
        TIFF_Tag* tag = m_pIFD->GetTag(i);
        if (IsAnExtraTag(tag)) {
            found = true;
            m_CanConvertMsgs.push_back(Quote + tag->GetName() + Quote + " is an extra tag");
        }
    }
    return found;
}

bool ZuvuvAvizValidator::RequiredTagsPresent() {
    if (m_pIFD == nullptr)
        return true;
    bool ok = true;
    for (const TagInfo* row = m_TagInfo; row->m_Tag != 0; ++row) {
        if (row->m_Required && m_pIFD->GetTag(static_cast<TIFF_TagTypes>(row->m_Tag)) == nullptr) {
            ok = false;
            m_CannotConvertMsgs.push_back(Quote + TIFF_Tag::GetTagNameFromId(row->m_Tag) + Quote +
                                          " required tag is missing");
        }
    }
    return ok;
}

bool ZuvuvAvizValidator::TagHasCompatbleValue(TIFF_Tag* tag, bool& variant) const {
    variant = false;
    const int32_t value = static_cast<int32_t>(tag->GetValueByType());
    switch (tag->GetTagId()) {
    case TIFF_NewSubfileType:
    case TIFF_T6Options:
        return value == 0;
    case TIFF_ImageWidth:
    case TIFF_ImageLength:
        return value > 0;
    case TIFF_BitsPerSample:
    case TIFF_Thresholding:
    case TIFF_SamplesPerPixel:
        return value == 1;
    case TIFF_Compression:
        return value == 4;
    case TIFF_ResolutionUnit:
        return value == 2;
    case TIFF_Photometric:
        variant = value == 1;
        return value == 0;
    case TIFF_FillOrder:
        variant = value == 2;
        return value == 1;
    case TIFF_Orientation:
        variant = value == 3 || value == 4;
        return value == 1;
    case TIFF_StripOffsets:
    case TIFF_RowsPerStrip:
    case TIFF_StripByteCounts:
        if (tag->GetValueCount() == 1)
            return true;
        // With several values the field holds them or their offset: judged as it stands.
        variant = static_cast<int32_t>(tag->GetValueAsLong()) > 1;
        return false;
    case TIFF_XResolution:
    case TIFF_YResolution: {
        const int32_t numerator = static_cast<int32_t>(tag->GetNumerator());
        const int32_t denominator = static_cast<int32_t>(tag->GetDenominator());
        if (denominator == 0 || (numerator == INT32_MIN && denominator == -1))
            return false;
        const int32_t quotient = numerator / denominator;
        return quotient == 200 || quotient == 240;
    }
    default:
        return true;
    }
}

void ZuvuvAvizValidator::SaveVariantValueMessage(TIFF_Tag* tag) {
    m_VariantMsgs.push_back(tag->GetName() + " tag value is a variant (" + tag->GetValueAsString() + ")");
}

void ZuvuvAvizValidator::SaveCannnotConvertValueMessage(TIFF_Tag* tag) {
    m_CannotConvertMsgs.push_back(tag->GetName() + " tag value is invalid (" + tag->GetValueAsString() + ")");
}

bool ZuvuvAvizValidator::TagsValuesOk() {
    if (m_pIFD == nullptr)
        return true;
    bool ok = true;
    for (int i = 1; i <= m_pIFD->GetTagCount(); ++i) {
        TIFF_Tag* tag = m_pIFD->GetTag(i);
        bool variant = false;
        if (TagHasCompatbleValue(tag, variant))
            continue;
        ok = false;
        if (variant)
            SaveVariantValueMessage(tag);
        else
            SaveCannnotConvertValueMessage(tag);
    }
    return ok;
}
