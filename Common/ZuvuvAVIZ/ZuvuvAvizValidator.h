#pragma once
// Checks a TIFF read by TIFF_FileReader against the strict bitonal profile and sorts every
// finding into one of three lists: cannot convert, can convert (a rebuild repairs it) and
// tolerated variants.

#include "ZuvuvAVIZ/TIFF_FileReader.h"

#include <string>
#include <vector>

class ZuvuvAvizValidator {
public:
    struct TagInfo {
        int m_Tag;       // 0 ends the table
        bool m_Required;
        int m_DataType1;
        int m_DataType2; // 0: none
    };
    static const TagInfo m_TagInfo[];

    ZuvuvAvizValidator() = default;

    // Empties the lists; false when the reader is null or has read nothing.
    bool Use(TIFF_FileReader* reader);

    // Both run the tests first when they have not run since Use.
    bool IsTTCompatible();
    bool HasVariants();
    bool RunTests();

    int CannotConvertMsgCount() const { return static_cast<int>(m_CannotConvertMsgs.size()); }
    int CanConvertMsgCount() const { return static_cast<int>(m_CanConvertMsgs.size()); }
    int VariantMsgCount() const { return static_cast<int>(m_VariantMsgs.size()); }
    // Counted from 1.
    std::string GetCannotConvertMsg(int index) const;
    std::string GetCanConvertMsg(int index) const;
    std::string GetVariantMsg(int index) const;

    // The tests, in the order RunTests runs them; each answers whether it found nothing.
    bool ByteOrderOk();
    bool IFDStructureIsOk();
    bool TagOrderOk();
    bool TagDataTypesOk();
    bool HasExtraTags();
    bool RequiredTagsPresent();
    bool TagsValuesOk();

    bool TagHadAllowedDataType(TIFF_Tag* tag) const;
    bool IsAnExtraTag(TIFF_Tag* tag) const;
    // False for a value the profile does not take as it is; variant tells a tolerated one.
    bool TagHasCompatbleValue(TIFF_Tag* tag, bool& variant) const;
    void SaveVariantValueMessage(TIFF_Tag* tag);
    void SaveCannnotConvertValueMessage(TIFF_Tag* tag);

    static bool IsSimpleNumericType(int type);
    static bool IsAPrivateTag(int tag) { return tag > 32767; }

private:
    static const TagInfo* FindTagInfo(int tag);
    static std::string GetMsg(const std::vector<std::string>& list, const char* name, int index);

    TIFF_FileReader* m_pReader = nullptr;
    TIFF_ImageFileHeader* m_pHeader = nullptr;
    TIFF_ImageFileDirectory* m_pIFD = nullptr;
    std::vector<std::string> m_CannotConvertMsgs;
    std::vector<std::string> m_CanConvertMsgs;
    std::vector<std::string> m_VariantMsgs;
    bool m_bTestsRun = false;
};
