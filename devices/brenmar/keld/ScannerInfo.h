#pragma once
// The LQ2 scanner's identification text: model and family, serial number and counters (cached
// for two minutes), vendor, product and release texts, and the diagnostic text.

namespace brm {

int LQ200GetScannerType(int* model, int* family);
int LQ200GetScannerSerialNumber(char* serial, int* documentCounter, int* timeCounter);
// The exported form copies at most 31 characters into each text.
int LQ200GetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product, char* release,
                        int flag);
int BRMDiagnosticInfo(char* buffer, int size);
void TestUSB1orUSB2();
// Forgets the cached serial number.
void ClearSerialNumberCache();

constexpr int kExportedTextLimit = 31;

} // namespace brm
