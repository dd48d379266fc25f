#include "VontaLang.h"

#include "util/Logger.h"

#include <cstring>

void cvtVontaLangFromLangCode(std::uint32_t& language, std::uint32_t& variant, const char* code) {
    struct Entry {
        const char* code;
        std::uint32_t language;
        std::uint32_t variant;
    };
    static const Entry kTable[] = {
        {"ZHSEN", 6, 0},        {"ZHTEN", 6, 256}, {"JPEN", 3, 0},  {"KOEN", 0x100002, 0}, {"ZHS", 4, 0},
        {"ZHT", 4, 256},        {"DE", 32, 0},     {"EN", 2, 0},    {"ES", 64, 0},         {"FR", 8, 0},
        {"IT", 16, 0},          {"JP", 1, 0},      {"KO", 0x100000, 0}, {"NL", 128, 0},    {"PT", 256, 0},
        {"RU", 8, 3},           {"TR", 8192, 5},
    };
    const char* text = code != nullptr ? code : "";
    for (const Entry& entry : kTable) {
        if (std::strncmp(text, entry.code, std::strlen(entry.code)) == 0) {
            language = entry.language;
            variant = entry.variant;
            return;
        }
    }
    PIXVO_WARN("%s is Unknown langcode", text);
    language = 2;
    variant = 0;
}
