// Card and page image choices of the WQ:Mark.

#include "WQMarkImageOptions.h"

#include "PluginIniFileReader.h"
#include "Util/stdString.h"

#include <string>

using QDR::Util::stdString::equalToNoCase;

namespace TolvanPlugin {

namespace {

enum class Kind { None, Bitonal, Grey, Colour };

int ColorType(Kind kind) {
    switch (kind) {
    case Kind::Bitonal:
        return 0;
    case Kind::Grey:
        return 1;
    case Kind::Colour:
        return 2;
    case Kind::None:
        break;
    }
    return -1;
}

Kind KindOf(int colorType) {
    switch (colorType) {
    case 0:
        return Kind::Bitonal;
    case 1:
        return Kind::Grey;
    case 2:
        return Kind::Colour;
    default:
        return Kind::None;
    }
}

struct Side {
    bool bitonal, grey, colour;
};

class Builder {
public:
    Builder(PluginIniFileReader& unique, const WQMarkImageFlags& flags, WQMarkImageSetup& out)
        : m_Unique(unique), m_Flags(flags), m_Out(out) {}

    void Medium(uint32_t medium) {
        const bool page = medium == 2;
        m_Preference = m_Unique.GetString("Image", page ? "PageColorPreference" : "CardColorPreference", "Color");
        SideImages(medium, true, {m_Flags.frontBitonal, m_Flags.frontGrey, m_Flags.frontColour});
        SideImages(medium, false, {m_Flags.rearBitonal, m_Flags.rearGrey, m_Flags.rearColour});
        m_Out.parameters.push_back({medium, 0, 0});
    }

private:
    Kind Preferred(const Side& side) const {
        if (side.colour && (equalToNoCase(m_Preference, "Color") || !side.grey))
            return Kind::Colour;
        if (side.grey && (equalToNoCase(m_Preference, "Grayscale") || !side.colour))
            return Kind::Grey;
        return Kind::None;
    }

    void SideImages(uint32_t medium, bool front, const Side& side) {
        const bool page = medium == 2;
        const int first = front ? 0 : 2;
        Kind kind = side.bitonal ? Kind::Bitonal : side.grey ? Kind::Grey : side.colour ? Kind::Colour : Kind::None;
        Image(medium, front, first, kind, page && front, side.colour);

        const Kind firstKind = KindOf(m_Out.images[medium - 1][first].colorType);
        Kind second = Kind::None;
        if (front && !page) {
            second = firstKind == Kind::None ? Kind::None : Preferred(side);
        } else {
            switch (firstKind) {
            case Kind::Bitonal:
                second = Preferred(side);
                break;
            case Kind::Grey:
                second = side.colour ? Kind::Colour : Kind::None;
                break;
            case Kind::Colour:
                second = side.grey ? Kind::Grey : Kind::None;
                break;
            case Kind::None:
                break;
            }
        }
        Image(medium, front, first + 1, second, page && front, side.colour);
    }

    void Image(uint32_t medium, bool front, int index, Kind kind, bool finalImageRule, bool colourWanted) {
        const char* colour = kind == Kind::Colour ? "Color" : kind == Kind::Grey ? "Grayscale" : "BW";
        const std::string section = kind == Kind::None ? std::string("NONE")
                                                       : std::string("Image.") + (front ? "Front" : "Rear") + "." +
                                                             colour + "." + (medium == 2 ? "Page" : "Card");
        int32_t format = 0;
        int32_t quality = 0;
        int32_t resolution = 200;
        if (kind == Kind::Colour || kind == Kind::Grey) {
            const std::string imageFormat = m_Unique.GetString(section.c_str(), "ImageFormat", "JPEG");
            if (kind == Kind::Colour)
                format = equalToNoCase(imageFormat, "BMP") ? 10 : 11;
            else
                format = equalToNoCase(imageFormat, "BMP") ? 3 : equalToNoCase(imageFormat, "NATIVE_BMP") ? 4 : 2;
            quality = m_Unique.GetInt(section, "CompressionQuality", 75);
        } else if (kind == Kind::Bitonal) {
            format = 1;
            quality = m_Unique.GetInt(section, "Threshold", 3);
        }
        if (kind != Kind::None)
            resolution = m_Unique.GetInt(section, "Resolution", 200);

        if (finalImageRule && FinalImageApplies(format)) {
            const bool secondImage = index % 2 == 1;
            if (secondImage || !colourWanted || equalToNoCase(m_Preference, "grayscale"))
                format += FinalImageFlag;
        }
        WQMarkImage& entry = m_Out.images[medium - 1][index];
        entry.colorType = ColorType(kind);
        entry.deliver = kind != Kind::None;

        const uint32_t base = 7 + 5 * static_cast<uint32_t>(index);
        m_Out.parameters.push_back({medium, base, format});
        m_Out.parameters.push_back({medium, base + 4, quality});
        m_Out.parameters.push_back({medium, base + 2, resolution});
        m_Out.parameters.push_back({medium, base + 1, 0});
        m_Out.parameters.push_back({medium, base + 3, 256});
    }

    bool FinalImageApplies(int32_t format) {
        if (!m_Flags.needFrontStamp || !m_Flags.frontStampPresent || (format != 1 && format != 2))
            return false;
        return equalToNoCase(m_Unique.GetString("Image", "FinalImage", "Complete"), "Complete");
    }

    PluginIniFileReader& m_Unique;
    const WQMarkImageFlags& m_Flags;
    WQMarkImageSetup& m_Out;
    std::string m_Preference;
};

} // namespace

WQMarkImageSetup SetupWQMarkImages(PluginIniFileReader& unique, const WQMarkImageFlags& flags) {
    WQMarkImageSetup out;
    Builder builder(unique, flags, out);
    builder.Medium(1);
    builder.Medium(2);
    return out;
}

} // namespace TolvanPlugin
