#pragma once
// Rear endorsement by the ink-jet head or into the rear image: the print settings read from the
// options, the position an endorsement document asks for, and the text sent for an item.

#include "ScryonApi.h"

#include <cstdint>
#include <string>
#include <vector>

class PluginIniFileReader;

namespace TolvanPlugin {

// Bits of the device parameters' print flags.
constexpr uint64_t PrintEdgeBits = 3;
constexpr uint64_t PrintLeadingEdge = 1;
constexpr uint64_t PrintTrailingEdge = 3;
constexpr uint64_t PrintHighQuality = 1u << 8;
constexpr uint64_t PrintDraftQuality = 1u << 9;
constexpr uint64_t PrintDotrix = 1u << 16;
constexpr uint64_t PrintVirtual = 1u << 24;

struct EndorseDevice {
    bool qmark = false;
    bool brevant = false;
    uint32_t dotrixPresent = 0;
    int transportSpeed = 0;
    int maxLines = 4;
};

enum class EndorseMode { None, CurrentItem, NextItem };

// What the print set-up leaves; the stamp and the offset keep their values where the options do
// not set them.
struct InkjetSetup {
    SKAPI_FONT font{};
    uint64_t printEnable = 0;
    std::string rearStampFile;
    int rearStampPosition = 0;
    bool inkjetEndorsementEnabled = false;
    int endorsementOffset = 0;
    // The rear side's endorse mode to announce to the core.
    EndorseMode mode = EndorseMode::None;
    bool beforeUpstreamData = false;
    std::vector<std::string> logLines;
};

void SetupInkjet(PluginIniFileReader& unique, PluginIniFileReader& generic, const EndorseDevice& device,
                 InkjetSetup& setup);

int CharacterSetNumber(const std::string& name);
int CharacterFamilyNumber(const std::string& name);
// Virtual endorsement is asked for by the generic RearEndorser Type "Electronic".
bool ElectronicEndorsement(PluginIniFileReader& generic);

// A line as stored: at most `maxLineLength` characters.
std::string CutEndorseLine(const std::string& line, uint64_t maxLineLength);
// The lines joined by newlines, without white space at the end.
std::string JoinEndorseLines(const std::vector<std::string>& lines);

struct EndorsePosition {
    bool accepted = true;
    int offset = 0;
    uint64_t printEnable = 0;
    std::vector<std::string> logLines;
};

// A signed position in millimetres: its sign chooses the print edge, which does not change while
// feeding.
EndorsePosition ApplyEndorsePosition(int64_t position, bool feeding, uint64_t printEnable);

} // namespace TolvanPlugin
