#pragma once
// Stages of the one-call scan that live beside it: the optical code-line steps, the front bitonal
// image, special documents and the remote-monitor record writers. Until each is in the library its
// stand-in answers what the item needs without it.

#include <cstdint>

namespace brm {

// Remote-monitor log.
int OsprelError(int code, const char* text);
int OsprelDocument(const int32_t* status, int quality, int contrast, const char* optical, const char* confidence,
                   const char* magnetic, const char* final, int endorsementQuality, int featureBits);
int OsprelSpecialDocument(int kind, int minimum, int contrast, int options);

// Optical code line and orientation.
void OpticalPreRead();
void OpticalOverride(int* overrideState);
void OrientationChecks();
void Cmc7Read(int overrideState);
int SecondOpticalRead(int overrideState);
void TestMicrUpdate(const char* final, const char* device);

// Front bitonal image and its scoring.
struct FrontResult {
    int passPenalty = 0;
    int geometryPenalty = 0;
    int contrast = 0;
};
int MakeFrontImage(char* frontBitonal, int overrideState, FrontResult& result);

// Special documents.
int SpecialDocumentProcessing(int index, int overrideState, int geometryPenalty, char* frontBitonal, char* magnetic,
                              char* codeLineOut, char* deviceCodeLine, int* quality, int* contrast, int* status);

} // namespace brm
