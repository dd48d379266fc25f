// Fixed endorsement lines of any text, set, advanced and counted in any order. Whatever the texts,
// a side holds at most one counter line, a counter line prints its texts around its number and an
// unparsed one its raw text, the line printed n items ahead is what advancing n times prints, and
// the closed form of advancing agrees with advancing one step at a time.
//
// The input is a run of commands, each a byte and its arguments:
//   0-3 a line: side byte, line byte, parse flag byte, length byte, then the text
//   4   advance every counter once          5 number, 6 increment, 7 limit: four bytes each
//   8   clear all lines                      9 switch a notation: type byte, flag byte
//   10  counter arithmetic: number, increment, limit (four bytes each), n (eight bytes)

#include "FixedEndorsementManager.h"
#include "IniFile/IniFile.h"
#include "SorterInfo.h"

#include "FuzzFile.h"
#include "FuzzInput.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fixed endorsement invariant broken: %s\n", what);
        std::abort();
    }
}

int32_t Int32(FuzzInput& in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | in.Byte();
    return static_cast<int32_t>(value);
}

int64_t Int64(FuzzInput& in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | in.Byte();
    return static_cast<int64_t>(value);
}

// One step of the advancing rule: kept within the limit (within int32 without one), else 0.
int64_t Step(int64_t value, int64_t increment, int64_t limit) {
    const int64_t next = value + increment;
    const int64_t high = limit != 0 ? limit : INT32_MAX;
    return next <= high && next >= INT32_MIN ? next : 0;
}

void CheckArithmetic(int32_t number, int32_t increment, int32_t limit, int64_t n) {
    int64_t stepped = number;
    for (int k = 1; k <= 64; ++k) {
        stepped = Step(stepped, increment, limit);
        Check(FixedEndorsementManager::AdvanceCounter(number, increment, limit, k) == stepped,
              "the closed form agrees with single steps");
    }
    if (n < 0)
        n = -(n + 1);
    const int64_t whole = FixedEndorsementManager::AdvanceCounter(number, increment, limit, n);
    Check(whole >= INT32_MIN && whole <= INT32_MAX, "a counter stays within int32");
    const int64_t half = n / 2;
    const auto halfway = static_cast<int32_t>(FixedEndorsementManager::AdvanceCounter(number, increment, limit, half));
    const int64_t split = FixedEndorsementManager::AdvanceCounter(halfway, increment, limit, n - half);
    Check(whole == split, "advancing n times is advancing twice, half as often each");
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void CheckLines(FixedEndorsementManager& manager) {
    for (int s = 0; s < 2; ++s) {
        const auto side = static_cast<PellixSides>(s);
        int parsed = 0;
        for (long line = 1; line <= FixedEndorsementManager::LineCount; ++line) {
            const std::string output = manager.GetCurrentItemLineOutput(side, line);
            if (!manager.GetItemParsedToCSN(side, line)) {
                Check(output == manager.GetCurrentItemLineRaw(side, line), "an unparsed line prints its raw text");
                continue;
            }
            ++parsed;
            const std::string before = manager.GetItemPreString(side, line);
            const std::string after = manager.GetItemPostString(side, line);
            Check(StartsWith(output, before) && EndsWith(output, after) &&
                      output.size() >= before.size() + after.size(),
                  "a counter line prints its texts around the number");
            Check(manager.GetCurrentItemLineFormatted(side, line, "#") == before + "#" + after,
                  "a formatted line puts the text between the line's texts");
            const std::string number = output.substr(before.size(), output.size() - before.size() - after.size());
            Check(number.size() >= static_cast<size_t>(std::max(manager.GetItemPadding(side, line), 1)),
                  "the number is at least as wide as its padding");
            Check(std::strtoll(number.c_str(), nullptr, 10) == manager.GetItemNumber(side, line) ||
                      number.find('-') != std::string::npos,
                  "the printed number is the line's number");
        }
        Check(parsed <= 1 && manager.GetParsedLineCount(side) == parsed, "a side holds at most one counter line");
    }
    Check(manager.GetCurrentItemLineOutput(static_cast<PellixSides>(2), 1).empty() &&
              manager.GetItemNumber(static_cast<PellixSides>(-1), 1) == -1 &&
              manager.GetCurrentItemLineOutput(TransportFront, 11).empty(),
          "out-of-range sides and lines answer neutrally");
}

void Advance(FixedEndorsementManager& manager) {
    std::string next[2][FixedEndorsementManager::LineCount];
    for (int s = 0; s < 2; ++s)
        for (long line = 1; line <= FixedEndorsementManager::LineCount; ++line)
            next[s][line - 1] = manager.GetNextItemLineOutput(static_cast<PellixSides>(s), line);
    manager.IncrementItemNumber();
    for (int s = 0; s < 2; ++s)
        for (long line = 1; line <= FixedEndorsementManager::LineCount; ++line)
            Check(manager.GetCurrentItemLineOutput(static_cast<PellixSides>(s), line) == next[s][line - 1],
                  "the next item's line is what advancing prints");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const uint8_t setup = in.Byte();

    const std::string& optionsPath = FuzzFilePath("endorse-options");
    if (std::FILE* file = std::fopen(optionsPath.c_str(), "wb")) {
        std::fprintf(file, "[Endorser]\nPageCountIncrement=%d\n", static_cast<int8_t>(in.Byte()));
        std::fclose(file);
    }
    QDR::IniFile::IniFile options(optionsPath);
    SorterInfo sorter;
    if (setup & 2)
        sorter.SetMake((setup & 4) ? "MORROW" : "Morrow");

    FixedEndorsementManager manager;
    if (setup & 1)
        manager.SetDriverOptionFilePointer(&options);
    if (setup & 8)
        manager.SetTransportInfoFilePointer(&sorter);

    for (int commands = 0; !in.Empty() && commands < 64; ++commands) {
        const uint8_t command = in.Byte() % 11;
        switch (command) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const auto side = static_cast<PellixSides>(static_cast<int8_t>(in.Byte()) % 3);
            const long line = static_cast<int8_t>(in.Byte()) % 12;
            const bool parse = in.Byte() & 1;
            std::string text(in.Byte(), '\0');
            text.resize(in.Take(reinterpret_cast<uint8_t*>(text.data()), text.size()));
            manager.SetLine(side, line, text, parse);
            break;
        }
        case 4:
            Advance(manager);
            break;
        case 5:
            manager.SetItemNumber(Int32(in));
            break;
        case 6:
            manager.SetItemIncrement(Int32(in));
            break;
        case 7:
            manager.SetItemLimit(Int32(in));
            break;
        case 8:
            manager.ClearData();
            break;
        case 9: {
            const int32_t type = static_cast<int8_t>(in.Byte()) % 3;
            const bool enabled = in.Byte() & 1;
            Check(manager.SetManufacturerEndorsementParseTypeEnabled(type, enabled) == (type == 0 || type == 1),
                  "only the two notations can be switched");
            break;
        }
        default: {
            const int32_t number = Int32(in);
            const int32_t increment = Int32(in);
            const int32_t limit = Int32(in);
            CheckArithmetic(number, increment, limit, Int64(in));
            break;
        }
        }
        CheckLines(manager);
    }
    return 0;
}
