#pragma once
// The combiner settings: per image resolution the offset and rate that place waveform positions in
// the image, per font, character and resolution the Sensitibity and Plurarity.
#include "MrlMocr/DictionaryCharacter.h"

#include <vector>

struct tagMOCR_DIC_PARAM {
    long offset;
    long rate;
    long resolution;
};

class CMocrDictionary {
public:
    CMocrDictionary() = default;
    CMocrDictionary(const CMocrDictionary&) = delete;
    CMocrDictionary& operator=(const CMocrDictionary&) = delete;
    virtual ~CMocrDictionary();

    void Init(const char* lpFilepath);
    void LoadGeneralSetting(const char* path);
    void LoadCharacterInfo(char character, long font, const char* path);
    void LoadCharacterInfo(char character, long font, long resolution, const char* path);
    long GetOffset(long resolution) const;
    long GetRate(long resolution) const;
    // The entry for the resolution, else the one for every resolution; 253 when neither exists.
    const CDictionaryCharacter& GetChar(long font, char character, long resolution) const;
    void ClearAll();

    long ParamCount() const { return static_cast<long>(m_params.size()); }
    long CharacterCount() const { return static_cast<long>(m_characters.size()); }

private:
    void AddCharacter(char character, long font, long resolution, int defaultValue, const char* section,
                      const char* path);

    std::vector<tagMOCR_DIC_PARAM> m_params;
    std::vector<CDictionaryCharacter*> m_characters;
    char m_prefix[1025] = "";
};
