#include "PluginXml.h"

#include "Util/stdString.h"

namespace QDR::PluginFramework {

bool XmlBool(XmlFileInfo& document, const char* path) {
    if (path == nullptr)
        return false;
    return QDR::Util::stdString::equalToNoCase(document.GetValue(path, true), "True");
}

std::string NewImageXml(const std::string& itemNumber, int32_t side, int32_t colorType, const char* colorName) {
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/NewImage", path);
    document.AddValueTranslated(path, "ItemNumber", itemNumber, true);
    document.AddValueTranslated(path, "Side", side == 0 ? "Front" : "Rear", true);
    document.AddValueTranslated(path, "Side#", std::to_string(side), true);
    document.AddValueTranslated(path, "ColorType", colorName, true);
    document.AddValueTranslated(path, "ColorType#", std::to_string(colorType), true);
    std::string text;
    document.Write(text);
    return text;
}

} // namespace QDR::PluginFramework
