#pragma once
// Fixed endorsement lines: set once per side and printed on every item, each possibly holding one
// counter field that advances from item to item, wraps at its limit and is printed zero-padded.
// Understood notations: "<CSN:number,increment,limit>" and the page-count field "<C..>".

#include "PellixConstants.h"

#include <array>
#include <cstdint>
#include <string>

namespace QDR::IniFile {
class IniFile;
}
class SorterInfo;

struct FixedEndorsementManagerLine {
    std::string rawText;
    bool parsed = false;
    std::string textBefore;
    std::string textAfter;
    int32_t number = 1;
    int32_t increment = 1;
    int32_t padding = 0;
    int32_t limit = 0;
};

class FixedEndorsementManager {
public:
    enum ManufacturerEndorsementType : int32_t {
        GenericCounterNotation = 0,
        MorrowPageCountNotation = 1,
    };

    static constexpr long LineCount = 10;

    FixedEndorsementManager();

    bool SetDriverOptionFilePointer(QDR::IniFile::IniFile* driverOptions) {
        m_pDriverOptions = driverOptions;
        return true;
    }
    bool SetTransportInfoFilePointer(SorterInfo* sorterInfo) {
        m_pSorterInfo = sorterInfo;
        return true;
    }

    // Sides are 0 and 1, lines 1 to 10; anything else is refused or answered neutrally.
    void SetLine(PellixSides side, long line, const std::string& text, bool parseGenericNotation);
    void ClearData();
    void ClearLine(FixedEndorsementManagerLine& line);
    void ClearLineParsedData(FixedEndorsementManagerLine& line);
    void ClearDataParsed(PellixSides side);
    bool IndexOutOfBounds(PellixSides side, long line) const;

    // Applied to all 20 lines; the value is cut to 32 bits.
    bool SetItemNumber(long value);
    bool SetItemIncrement(long value);
    bool SetItemLimit(long value);
    void IncrementItemNumber();

    std::string GetCurrentItemLineRaw(PellixSides side, long line) const;
    std::string GetNItemFutureEndorsement(PellixSides side, long line, long n) const;
    std::string GetCurrentItemLineOutput(PellixSides side, long line) const;
    std::string GetNextItemLineOutput(PellixSides side, long line) const;
    std::string GetCurrentItemLineFormatted(PellixSides side, long line, const std::string& text) const;
    FixedEndorsementManagerLine GetCurrentItemLineData(PellixSides side, long line) const;
    int32_t GetItemNumber(PellixSides side, long line) const;
    int32_t GetItemIncrement(PellixSides side, long line) const;
    int32_t GetItemLimit(PellixSides side, long line) const;
    int32_t GetItemPadding(PellixSides side, long line) const;
    bool GetItemParsedToCSN(PellixSides side, long line) const;
    std::string GetItemPreString(PellixSides side, long line) const;
    std::string GetItemPostString(PellixSides side, long line) const;
    // 0 for a side other than 0 and 1.
    int32_t GetParsedLineCount(PellixSides side) const;

    bool SetManufacturerEndorsementParseTypeEnabled(int32_t type, bool enabled);
    bool GetManufacturerEndorsementParseTypeEnabled(int32_t type);

    // The counter advanced n times from `start` by the advancing rule, without overflow.
    static int64_t AdvanceCounter(int32_t start, int32_t step, int32_t limit, int64_t n);

private:
    bool ParseLine(const std::string& text, FixedEndorsementManagerLine& result) const;
    bool ParseLineForMorrowIncrementInfo(const std::string& text, const FixedEndorsementManagerLine& current,
                                         FixedEndorsementManagerLine& result);
    void SetLineData(PellixSides side, long line, const FixedEndorsementManagerLine& parsed);
    void ApplyTransportCheck();
    const FixedEndorsementManagerLine& Line(PellixSides side, long line) const { return m_Lines[side][line - 1]; }
    FixedEndorsementManagerLine& Line(PellixSides side, long line) { return m_Lines[side][line - 1]; }

    QDR::IniFile::IniFile* m_pDriverOptions = nullptr;
    SorterInfo* m_pSorterInfo = nullptr;
    bool m_GenericParseEnabled = true;
    bool m_MorrowParseEnabled = true;
    std::array<std::array<FixedEndorsementManagerLine, LineCount>, 2> m_Lines;
};
