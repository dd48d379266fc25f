#pragma once
// The special-document list with its coded ini form, and the endorsement raster.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define BRM_SPECIAL_EXPORT extern "C" __attribute__((visibility("default")))

struct SpecialDocumentEntry {
    char routing[16];
    char account[16];
    int32_t threshold;
    int32_t minimum;
    int32_t contrast;
    int32_t options;
    int32_t secondThreshold;
    int32_t secondContrast;
    int32_t leftEdge;
    int32_t topEdge;
    int32_t rightEdge;
    int32_t bottomEdge;
};
static_assert(sizeof(SpecialDocumentEntry) == 72);

extern "C" {
int EncryptSpecialDocuments(const char* path, int clear);
int BRMGetSDHCount(int access);
int BRMGetSDHIndex(int access, int index, char* routing, char* account, int* threshold, int* minimum, int* contrast,
                   int* options, int* secondContrast, int* secondThreshold, int* leftEdge, int* topEdge,
                   int* rightEdge, int* bottomEdge);

int CheckEndorsementStart(int type, int width);
int CheckEndorsementStaticText(int type, int size, const char* text);
int CheckEndorsementImage(int type, int x, int y, const uint8_t* image);
int CheckEndorsementInvert(int flag);
int CheckEndorsementDoubleWide();
uint8_t* CheckEndorsementEndpDIB(int type);
int SetTextDitherMode(int mode);
int funcBMPHeader(int width, int height, int bits, int xDpi, int yDpi, uint8_t* out);
}

namespace brm::special {

// The setting that replaces the built-in access number: four decimal digits.
constexpr const char* kAccessNumberVariable = "BRMAPI_SDH_ACCESS_NUMBER";
constexpr int kMaxEntries = 2000;

// The list coder. Encode writes at most `capacity` code characters, Decode at most `capacity`
// plain characters; each returns the count written (no terminator).
int EncodeData(const char* plain, char* code, int length, int capacity);
int DecodeData(const char* code, char* plain, int length, int capacity);

int UnEncryptSpecialDocuments(const char* path);
// A copy of the list as loaded.
std::vector<SpecialDocumentEntry> SpecialDocuments();
void ClearSpecialDocuments();
// Replaces the list with one read from the plain keys (at most kMaxEntries records).
void SetSpecialDocuments(std::vector<SpecialDocumentEntry> list);

// The endorsement raster's parts.
int CheckStart(int width, int height);
int WriteStaticText(uint8_t* bitmap, char* text, bool large, int width, int height);
void GetTextToRasterLine(bool large, int row, const char* text, int width, uint8_t* line);
uint8_t* CreatepDIB(int width, int height, int bits);
// The endorsement's shift-down rule: an empty row 15 moves rows 3 to 14 one row down.
void TestShiftDownEndorsement();
// The bitmap in progress: width, height and rows (null when none is started).
struct EndorsementView {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows;
    bool started = false;
};
EndorsementView CurrentEndorsement();

} // namespace brm::special
