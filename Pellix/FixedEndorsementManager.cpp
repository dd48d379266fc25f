#include "FixedEndorsementManager.h"

#include "IniFile/IniFile.h"
#include "SorterInfo.h"
#include "Util/stdString.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

namespace {

// Reads a number as atoi does (leading blanks, a sign, the digits that follow), saturating at the
// limits of int32 instead of overflowing.
int32_t ToInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

std::string Padded(int64_t number, int32_t padding) {
    std::string text = std::to_string(number);
    if (padding > 0 && static_cast<size_t>(padding) > text.size())
        text.insert(0, static_cast<size_t>(padding) - text.size(), '0');
    return text;
}

} // namespace

FixedEndorsementManager::FixedEndorsementManager() = default;

bool FixedEndorsementManager::IndexOutOfBounds(PellixSides side, long line) const {
    return (side != TransportFront && side != TransportRear) || line < 1 || line > LineCount;
}

void FixedEndorsementManager::ClearLine(FixedEndorsementManagerLine& line) {
    line.rawText.clear();
    ClearLineParsedData(line);
}

void FixedEndorsementManager::ClearLineParsedData(FixedEndorsementManagerLine& line) {
    line.parsed = false;
    line.textBefore.clear();
    line.textAfter.clear();
    line.padding = 0;
    line.limit = 0;
}

void FixedEndorsementManager::ClearDataParsed(PellixSides side) {
    if (side != TransportFront && side != TransportRear)
        return;
    for (auto& line : m_Lines[side])
        ClearLineParsedData(line);
}

void FixedEndorsementManager::ClearData() {
    for (auto& side : m_Lines)
        for (auto& line : side)
            ClearLine(line);
    m_GenericParseEnabled = true;
    m_MorrowParseEnabled = true;
}

void FixedEndorsementManager::SetLine(PellixSides side, long line, const std::string& text, bool parseGenericNotation) {
    if (IndexOutOfBounds(side, line))
        return;
    FixedEndorsementManagerLine& target = Line(side, line);
    ClearLine(target);
    target.rawText = text;

    FixedEndorsementManagerLine parsed;
    if (parseGenericNotation && m_GenericParseEnabled && ParseLine(text, parsed)) {
        SetLineData(side, line, parsed);
        return;
    }
    ApplyTransportCheck();
    if (m_MorrowParseEnabled && ParseLineForMorrowIncrementInfo(text, target, parsed))
        SetLineData(side, line, parsed);
}

bool FixedEndorsementManager::ParseLine(const std::string& text, FixedEndorsementManagerLine& result) const {
    if (text.size() < 4)
        return false;
    size_t start = text.find("<CSN");
    if (start == std::string::npos)
        return false;
    size_t end = text.find('>', start + 4);
    if (end == std::string::npos)
        return false;

    result = FixedEndorsementManagerLine();
    result.textBefore = text.substr(0, start);
    result.textAfter = text.substr(end + 1);
    std::string field = text.substr(start + 4, end - start - 4);
    if (!field.empty()) {
        if (field[0] != ':')
            return false;
        std::vector<std::string> parts;
        size_t from = 1;
        for (size_t comma = field.find(',', from);; comma = field.find(',', from)) {
            parts.push_back(field.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        if (parts.size() > 3)
            return false;
        parts.resize(3);
        if (!parts[0].empty()) {
            result.number = ToInt(parts[0]);
            if (parts[0][0] == '0')
                result.padding = static_cast<int32_t>(std::min<size_t>(parts[0].size(), INT32_MAX));
        }
        if (!parts[1].empty())
            result.increment = ToInt(parts[1]);
        if (!parts[2].empty()) {
            result.limit = ToInt(parts[2]);
            auto width = static_cast<int32_t>(std::min<size_t>(parts[2].size(), INT32_MAX));
            if (result.padding < width)
                result.padding = width;
        }
    }
    if ((result.limit != 0 && result.limit < result.number) || result.number < 0 || result.increment < 1)
        return false;
    result.parsed = true;
    return true;
}

bool FixedEndorsementManager::ParseLineForMorrowIncrementInfo(const std::string& text,
                                                              const FixedEndorsementManagerLine& current,
                                                              FixedEndorsementManagerLine& result) {
    if (text.size() < 2)
        return false;
    size_t start = text.find("<C");
    if (start == std::string::npos)
        return false;
    size_t end = text.find('>', start + 2);
    if (end == std::string::npos)
        return false;

    result = FixedEndorsementManagerLine();
    result.textBefore = text.substr(0, start);
    result.textAfter = text.substr(end + 1);
    result.number = current.number;
    result.increment = current.increment;
    result.limit = 0;
    std::string field = text.substr(start + 2, end - start - 2);
    if (field.empty()) {
        result.padding = 9;
    } else {
        int32_t width = field.size() <= 2 ? ToInt(field) : 0;
        if (width < 1 || width > 32)
            return false;
        result.padding = width;
    }
    result.parsed = true;

    if (m_pDriverOptions != nullptr) {
        // The increment of every line, the parsed one included, comes from the driver options.
        int32_t increment = m_pDriverOptions->GetInt("Endorser", "PageCountIncrement", 1);
        result.increment = increment;
        for (auto& side : m_Lines)
            for (auto& line : side)
                line.increment = increment;
    }
    return true;
}

// At most one line per side holds a counter: the side's other lines lose their parsed data.
void FixedEndorsementManager::SetLineData(PellixSides side, long line, const FixedEndorsementManagerLine& parsed) {
    ClearDataParsed(side);
    FixedEndorsementManagerLine& target = Line(side, line);
    target.parsed = parsed.parsed;
    target.number = parsed.number;
    target.increment = parsed.increment;
    target.padding = parsed.padding;
    target.limit = parsed.limit;
    target.textBefore = parsed.textBefore;
    target.textAfter = parsed.textAfter;
}

void FixedEndorsementManager::ApplyTransportCheck() {
    if (m_pSorterInfo != nullptr && QDR::Util::stdString::equalToNoCase(m_pSorterInfo->GetMake(), "Morrow"))
        m_MorrowParseEnabled = false;
}

bool FixedEndorsementManager::SetItemNumber(long value) {
    for (auto& side : m_Lines)
        for (auto& line : side)
            line.number = static_cast<int32_t>(value);
    return true;
}

bool FixedEndorsementManager::SetItemIncrement(long value) {
    for (auto& side : m_Lines)
        for (auto& line : side)
            line.increment = static_cast<int32_t>(value);
    return true;
}

bool FixedEndorsementManager::SetItemLimit(long value) {
    for (auto& side : m_Lines)
        for (auto& line : side)
            line.limit = static_cast<int32_t>(value);
    return true;
}

// One step: next = number + increment, kept when it is within the limit (or within int32 when
// there is no limit), else 0. The arithmetic is done in 64 bits so that it never overflows. n
// steps are computed in closed form: from any number the counter climbs to its wrap point, falls
// to 0, and from 0 repeats with a fixed period.
int64_t FixedEndorsementManager::AdvanceCounter(int32_t start, int32_t step, int32_t limit, int64_t n) {
    const int64_t number = start;
    const int64_t increment = step;
    const int64_t high = limit != 0 ? limit : INT32_MAX;
    const int64_t low = INT32_MIN;
    if (n <= 0)
        return number;
    if (increment == 0)
        return number <= high ? number : 0;

    // How many steps from v stay in range before the counter wraps.
    auto stepsInRange = [&](int64_t v) -> int64_t {
        if (increment > 0)
            return v + increment <= high ? (high - v) / increment : 0;
        return v + increment <= high && v + increment >= low ? (v - low) / -increment : 0;
    };

    int64_t value = number;
    bool atPeriod = false;
    while (n > 0) {
        int64_t inRange = stepsInRange(value);
        if (n <= inRange)
            return value + n * increment;
        n -= inRange + 1;
        value = 0;
        if (!atPeriod) {
            n %= stepsInRange(0) + 1;
            atPeriod = true;
        }
    }
    return value;
}

void FixedEndorsementManager::IncrementItemNumber() {
    for (auto& side : m_Lines)
        for (auto& line : side)
            line.number = static_cast<int32_t>(AdvanceCounter(line.number, line.increment, line.limit, 1));
}

std::string FixedEndorsementManager::GetCurrentItemLineRaw(PellixSides side, long line) const {
    return IndexOutOfBounds(side, line) ? std::string() : Line(side, line).rawText;
}

std::string FixedEndorsementManager::GetNItemFutureEndorsement(PellixSides side, long line, long n) const {
    if (IndexOutOfBounds(side, line))
        return {};
    const FixedEndorsementManagerLine& l = Line(side, line);
    if (!l.parsed)
        return l.rawText;
    return l.textBefore + Padded(AdvanceCounter(l.number, l.increment, l.limit, n), l.padding) + l.textAfter;
}

std::string FixedEndorsementManager::GetCurrentItemLineOutput(PellixSides side, long line) const {
    return GetNItemFutureEndorsement(side, line, 0);
}

std::string FixedEndorsementManager::GetNextItemLineOutput(PellixSides side, long line) const {
    return GetNItemFutureEndorsement(side, line, 1);
}

std::string FixedEndorsementManager::GetCurrentItemLineFormatted(PellixSides side, long line,
                                                                 const std::string& text) const {
    if (IndexOutOfBounds(side, line))
        return {};
    const FixedEndorsementManagerLine& l = Line(side, line);
    return l.parsed ? l.textBefore + text + l.textAfter : l.rawText;
}

FixedEndorsementManagerLine FixedEndorsementManager::GetCurrentItemLineData(PellixSides side, long line) const {
    if (IndexOutOfBounds(side, line)) {
        FixedEndorsementManagerLine empty;
        empty.number = 0;
        empty.increment = 0;
        return empty;
    }
    return Line(side, line);
}

int32_t FixedEndorsementManager::GetItemNumber(PellixSides side, long line) const {
    return IndexOutOfBounds(side, line) ? -1 : Line(side, line).number;
}
int32_t FixedEndorsementManager::GetItemIncrement(PellixSides side, long line) const {
    return IndexOutOfBounds(side, line) ? -1 : Line(side, line).increment;
}
int32_t FixedEndorsementManager::GetItemLimit(PellixSides side, long line) const {
    return IndexOutOfBounds(side, line) ? -1 : Line(side, line).limit;
}
int32_t FixedEndorsementManager::GetItemPadding(PellixSides side, long line) const {
    return IndexOutOfBounds(side, line) ? -1 : Line(side, line).padding;
}
bool FixedEndorsementManager::GetItemParsedToCSN(PellixSides side, long line) const {
    return !IndexOutOfBounds(side, line) && Line(side, line).parsed;
}
std::string FixedEndorsementManager::GetItemPreString(PellixSides side, long line) const {
    return IndexOutOfBounds(side, line) ? std::string() : Line(side, line).textBefore;
}
std::string FixedEndorsementManager::GetItemPostString(PellixSides side, long line) const {
    return IndexOutOfBounds(side, line) ? std::string() : Line(side, line).textAfter;
}

int32_t FixedEndorsementManager::GetParsedLineCount(PellixSides side) const {
    if (side != TransportFront && side != TransportRear)
        return 0;
    int32_t count = 0;
    for (const auto& line : m_Lines[side])
        count += line.parsed ? 1 : 0;
    return count;
}

bool FixedEndorsementManager::SetManufacturerEndorsementParseTypeEnabled(int32_t type, bool enabled) {
    if (type == GenericCounterNotation)
        m_GenericParseEnabled = enabled;
    else if (type == MorrowPageCountNotation)
        m_MorrowParseEnabled = enabled;
    else
        return false;
    return true;
}

bool FixedEndorsementManager::GetManufacturerEndorsementParseTypeEnabled(int32_t type) {
    ApplyTransportCheck();
    if (type == GenericCounterNotation)
        return m_GenericParseEnabled;
    if (type == MorrowPageCountNotation)
        return m_MorrowParseEnabled;
    return false;
}
