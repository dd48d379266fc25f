#include "MocrDictionary.h"

#include "Failure.h"
#include "MrlWin/MrlWin.h"

#include <cstdio>
#include <memory>

namespace {
constexpr char kE13bCharacters[] = "0123456789ABCD";
constexpr char kCmc7Characters[] = "0123456789ABCDE";

const char* FontWord(long font) {
    return font == 13 ? "E13B" : "CMC7";
}
} // namespace

CMocrDictionary::~CMocrDictionary() {
    ClearAll();
}

void CMocrDictionary::Init(const char* lpFilepath) {
    if (lpFilepath == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMocrDictionary::Init lpFilepath == NULL");
    LoadGeneralSetting(lpFilepath);
    for (long resolution : {-1L, 200L, 300L}) {
        for (long font : {13L, 7L}) {
            for (const char* c = font == 13 ? kE13bCharacters : kCmc7Characters; *c != '\0'; ++c) {
                if (resolution < 0)
                    LoadCharacterInfo(*c, font, lpFilepath);
                else
                    LoadCharacterInfo(*c, font, resolution, lpFilepath);
            }
        }
    }
}

void CMocrDictionary::LoadGeneralSetting(const char* path) {
    char section[1100];
    std::snprintf(section, sizeof section, "%sGeneral", m_prefix);
    m_params.push_back({GetPrivateProfileInt(section, "offset", 0, path), GetPrivateProfileInt(section, "rate", 0, path), 0});
    m_params.push_back({GetPrivateProfileInt(section, "offset.300", 0, path),
                        GetPrivateProfileInt(section, "rate.300", 0, path), 300});
    m_params.push_back({GetPrivateProfileInt(section, "offset.200", 0, path),
                        GetPrivateProfileInt(section, "rate.200", 0, path), 200});
}

void CMocrDictionary::AddCharacter(char character, long font, long resolution, int defaultValue, const char* section,
                                   const char* path) {
    auto entry = std::make_unique<CDictionaryCharacter>();
    entry->SetChar(static_cast<uint8_t>(character));
    entry->SetFont(font);
    entry->SetResolution(resolution);
    entry->SetSensitibity(GetPrivateProfileInt(section, "Sensitibity", defaultValue, path));
    entry->SetPlurarity(GetPrivateProfileInt(section, "Plurarity", defaultValue, path));
    m_characters.push_back(entry.get());
    entry.release();
}

void CMocrDictionary::LoadCharacterInfo(char character, long font, const char* path) {
    char section[1200];
    std::snprintf(section, sizeof section, "%s%s.%c", m_prefix, FontWord(font), character);
    AddCharacter(character, font, -1, 0, section, path);
}

void CMocrDictionary::LoadCharacterInfo(char character, long font, long resolution, const char* path) {
    char section[1200];
    std::snprintf(section, sizeof section, "%s%s.%c.%ld", m_prefix, FontWord(font), character, resolution);
    AddCharacter(character, font, resolution, -1, section, path);
}

long CMocrDictionary::GetOffset(long resolution) const {
    for (const tagMOCR_DIC_PARAM& p : m_params) {
        if (p.resolution == resolution)
            return p.offset;
    }
    return 0;
}

long CMocrDictionary::GetRate(long resolution) const {
    for (const tagMOCR_DIC_PARAM& p : m_params) {
        if (p.resolution == resolution)
            return p.rate;
    }
    return 0;
}

const CDictionaryCharacter& CMocrDictionary::GetChar(long font, char character, long resolution) const {
    const auto find = [&](long wanted) -> const CDictionaryCharacter* {
        for (const CDictionaryCharacter* e : m_characters) {
            if (e->GetFont() == font && e->GetChar() == static_cast<uint8_t>(character) && e->GetResolution() == wanted)
                return e;
        }
        return nullptr;
    };
    const CDictionaryCharacter* found = find(resolution);
    if (found == nullptr)
        found = find(-1);
    if (found == nullptr) {
        mocr::Trace().TraceLog("invlaid character! : %c", character);
        MOCR_RAISE(mocr::kResultFailed, "CMocrDictionary::GetChar no character was found");
    }
    return *found;
}

void CMocrDictionary::ClearAll() {
    for (CDictionaryCharacter* e : m_characters)
        delete e;
    m_characters.clear();
    m_params.clear();
}
