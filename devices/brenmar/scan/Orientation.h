#pragma once
// The optical code line of the one-call scan: the optical pre-read, the optical override of special
// documents, the upside-down and reversed tests, the CMC-7 read, the second optical read, and the
// code-line routines that merge two optical reads and compare the final line with the device's.

namespace brm::scan {

// Optical pre-read (scan option 0x8000 at resolution code 5): the magnetic line becomes the optical
// line of the scaled front, whatever the read returned.
void OpticalPreRead();

// Optical override of special documents; returns 1 when the optical line replaced the magnetic one
// (the item's override state), else 0.
int OpticalOverride();

// Upside-down (scan option 0x400) and reversed (0x4000) tests; may turn and swap the grey images.
void OrientationChecks();

// Whether a read of the front turned by 180 degrees shows an upside-down item: more than nine good
// characters and fewer than six rejects, a weak character counting two and a "2" one.
bool UpsideDownReadAccepted(const char* line, const char* confidence);
// Whether a read of the rear shows a reversed item: more than nine good, fewer than three rejects.
bool ReversedReadAccepted(const char* line, const char* confidence);

// CMC-7 read, or the magnetic line as final for the MICR fonts 0 and 2. Returns 1 when the CMC-7
// read ran.
int Cmc7Read(int overrideState);

// Second optical read (scan option 0x20000) after the front bitonal image; 0 or the negative
// result of its thresholding (the caller reports it).
int SecondOpticalRead(int overrideState);

} // namespace brm::scan

extern "C" {
// Merges a second optical read into the first; result bits: 1 switched, 2 a confidence improved,
// 4 a character fixed, 8 rejects dropped. The result is always in the first pair.
int MergeOCRMicr(char* line, char* confidence, char* line2, char* confidence2);
// For an optical-only item: may replace the magnetic line by a better optical line (its weak
// characters as "@"). Returns 1 when it did, 0 when the magnetic line stays.
int CheckOverRideMICR(char* magnetic, const char* optical, const char* confidence);
// Sets parameter 228 when the final line differs from the device's beyond blanks (sort mode > 6
// on scanner type 7200 only).
void TestMicrUpdate(const char* final, const char* device);
}
