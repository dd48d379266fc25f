#pragma once
// The parameter store: every setting of the library is a numbered integer or text parameter, with
// the rules of the scanner type applied when it is read or changed.

#include <atomic>
#include <cstdint>

#include "ParamSections.h"

namespace brm {

struct ConfigFileEntry {
    int64_t number;
    const char* section;
    char key[40];
    int64_t defaultValue;
    std::atomic<int64_t> value;
    int64_t deviceFlag;
};

struct ConfigFileStringEntry {
    int64_t number;
    const char* section;
    char key[40];
    char defaultText[256];
    char currentText[256];
};

// The LQ200 device configuration table: a row per device key, filled from the parameters.
struct ConfigFileLQ200Entry {
    int64_t number;
    const char* section;
    char key[40];
    int64_t defaultValue;
    int64_t value;
};

constexpr int kConfigFileRows = 250;
constexpr int kConfigFileStringRows = 20;
constexpr int kConfigFileLQ200Rows = 250;
constexpr int kConfigFileLQ200StringRows = 20;

extern ConfigFileEntry stConfigFile[kConfigFileRows];
extern ConfigFileStringEntry stConfigFileString[kConfigFileStringRows];
extern ConfigFileLQ200Entry stConfigFileLQ200[kConfigFileLQ200Rows];
extern ConfigFileStringEntry stConfigFileLQ200Strings[kConfigFileLQ200StringRows];

extern const int64_t lImageResolution[6];
extern const int64_t lReverseImageResolution[6];

// Row lookups: null when the number has no row.
ConfigFileEntry* FindConfigRow(int number);
ConfigFileStringEntry* FindStringRow(int number);

int KELDGetParam(int number);
int KELDSetParam(int number, int value);
int funcSetParameter(int number, int value);
char* KELDGetParamString(int number);
int KELDSetParamString(int number, const char* text);
int funcLQ400GetParameter(int number);
int funcLQ400SetParameter(int number, int value);
char* funcLQ400GetStringParameter(int number);
int funcLQ400SetString(int number, const char* text);
int funcLQ400SetPrint(int item, int offset, const char* text);
int funcLQ400ClearPrint(int a, int b);
int funcLQ400SetLoadFont(int a, int b, const char* font);
int funcLQ400SetSorter();

} // namespace brm
