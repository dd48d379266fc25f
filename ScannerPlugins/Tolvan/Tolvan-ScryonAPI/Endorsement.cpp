// The ink-jet print settings, endorsement positions and endorsement texts.

#include "Endorsement.h"

#include "PluginIniFileReader.h"
#include "Util/stdString.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using QDR::Util::stdString::equalToNoCase;

namespace TolvanPlugin {

int CharacterSetNumber(const std::string& name) {
    static const char* const Sets[] = {"ANSI",  "BALTIC", "CHINESE",  "DEFAULT", "EASTEUROPE", "GREEK",
                                       "OEM",   "CYRILLIC", "TURKISH", "ARABIC", "HEBREW",     "THAI"};
    for (int i = 0; i < 12; ++i) {
        if (equalToNoCase(name, Sets[i]))
            return i;
    }
    return 3;
}

int CharacterFamilyNumber(const std::string& name) {
    static const char* const Families[] = {"NONE", "DECORATIVE", "ROMAN", "SCRIPT", "SWISS", "MODERN"};
    for (int i = 0; i < 6; ++i) {
        if (equalToNoCase(name, Families[i]))
            return i;
    }
    return 0;
}

bool ElectronicEndorsement(PluginIniFileReader& generic) {
    return equalToNoCase(generic.GetString("RearEndorser", "Type", "Physical"), "Electronic");
}

void SetupInkjet(PluginIniFileReader& unique, PluginIniFileReader& generic, const EndorseDevice& device,
                 InkjetSetup& setup) {
    setup.printEnable = 0;
    setup.font = SKAPI_FONT{};
    setup.mode = EndorseMode::None;
    setup.beforeUpstreamData = false;
    SKAPI_FONT& font = setup.font;
    const int height = unique.GetInt("SkApiFont", "Height", 0);
    font.height = height >= 1 && height <= 39 ? height : 12;
    font.width = unique.GetInt("SkApiFont", "Width", 0);
    font.weight = equalToNoCase(unique.GetString("SkApiFont", "Weight", "Normal"), "Bold") ? 1 : 0;
    font.italic = unique.GetBool("SkApiFont", "Italic", false) ? 1 : 0;
    font.underline = unique.GetBool("SkApiFont", "Underline", false) ? 1 : 0;
    font.characterSet = CharacterSetNumber(unique.GetString("SkApiFont", "CharacterSet", "Default"));
    font.characterFamily = CharacterFamilyNumber(unique.GetString("SkApiFont", "CharacterFamily", "Default"));
    const std::string face = unique.GetString("SkApiFont", "FontFaceName", "Helvetica");
    std::memcpy(font.faceName, face.data(), std::min(face.size(), sizeof font.faceName - 1));

    if (generic.GetBool("OptionalDevices", "NeedRearStamp", false)) {
        setup.printEnable |= 1;
        setup.rearStampFile = generic.GetString("RearStamp", "StampFile1", "");
        int position = generic.GetInt("RearStamp", "StaticPosition", 0);
        if (position == -1) {
            setup.logLines.push_back(
                "ERROR: This transport does not support trail edge triggered positioning. Zone #1 will be used.");
            position = 0;
        } else if (position < 0 || position > 180) {
            position = 0;
        }
        setup.rearStampPosition = position;
    }

    setup.inkjetEndorsementEnabled = unique.GetBool("Inkjet", "UseDotrixEndorse", false);
    if (setup.inkjetEndorsementEnabled) {
        if (device.dotrixPresent != 0) {
            setup.logLines.push_back("Enabling DotrixEndorse");
            setup.printEnable |= PrintDotrix;
        } else {
            setup.logLines.push_back("Dotrix is not present");
            setup.inkjetEndorsementEnabled = false;
        }
    }

    if (generic.GetBool("OptionalDevices", "NeedRearEndorser", false)) {
        if (device.dotrixPresent == 1 && setup.inkjetEndorsementEnabled) {
            setup.mode = EndorseMode::CurrentItem;
        } else {
            setup.mode = EndorseMode::NextItem;
            setup.beforeUpstreamData = device.transportSpeed >= 75;
        }
        if (device.maxLines >= 2) {
            const std::string quality = unique.GetString("Inkjet", "AGPQuality", "Normal");
            if (equalToNoCase(quality, "Draft"))
                setup.printEnable |= PrintDraftQuality;
            else if (equalToNoCase(quality, "High"))
                setup.printEnable |= PrintHighQuality;
        }
        const std::string edge = unique.GetString("Inkjet", "PrintEdge", "Leading");
        if (equalToNoCase(edge, "Trailing")) {
            setup.printEnable |= PrintTrailingEdge;
        } else {
            if (!equalToNoCase(edge, "Leading"))
                setup.logLines.push_back("PrintEdge " + edge + " is invalid, setting print edge to leading");
            setup.printEnable |= PrintLeadingEdge;
        }
        const int offset = unique.GetInt("Inkjet", "EndorsementOffset", 0);
        setup.endorsementOffset = offset >= 0 && offset <= 180 ? offset : 0;
    }

    if (device.qmark || ElectronicEndorsement(generic))
        setup.printEnable |= PrintVirtual;
    // The Brevant never prints.
    if (device.brevant)
        setup.printEnable = 0;
}

std::string CutEndorseLine(const std::string& line, uint64_t maxLineLength) {
    return line.size() > maxLineLength ? line.substr(0, static_cast<size_t>(maxLineLength)) : line;
}

std::string JoinEndorseLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != 0)
            text += '\n';
        text += lines[i];
    }
    size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    text.resize(end);
    return text;
}

EndorsePosition ApplyEndorsePosition(int64_t position, bool feeding, uint64_t printEnable) {
    EndorsePosition out;
    out.printEnable = printEnable;
    if (position < -180 || position > 180) {
        out.logLines.push_back("EndorseText Position out of bounds: " + std::to_string(position));
        out.offset = 0;
        out.accepted = false;
        return out;
    }
    const int magnitude = static_cast<int>(position < 0 ? -position : position);
    if (feeding) {
        const uint64_t edge = printEnable & PrintEdgeBits;
        if (position >= 0 && edge == PrintTrailingEdge) {
            out.logLines.push_back("Edge can not be set while scanning.  Edge is currently Trailing.");
            out.offset = 0;
        } else if (position < 0 && edge == PrintLeadingEdge) {
            out.logLines.push_back("Edge can not be set while scanning.  Edge is currently Leading.");
            out.offset = 0;
        } else {
            out.offset = magnitude;
        }
        return out;
    }
    out.printEnable &= ~PrintEdgeBits;
    out.printEnable |= position < 0 ? PrintTrailingEdge : PrintLeadingEdge;
    out.offset = magnitude;
    return out;
}

} // namespace TolvanPlugin
