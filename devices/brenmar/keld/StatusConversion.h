#pragma once
// Driver and SCSI status numbers into result codes; the device configuration and firmware names
// brought to the scanner of the LQ2 generation.

namespace brm {

int funcConvertQVStatus(int status);
int funcLQ2ConvertQVStatus(int error);
// The driver layer's last error as a result code.
int ConvertedDriverError();
int SetConfigData();
int funcLQ200Update(int flags);
int funcLQ200Disable();
int SetScannerFirmware(const char* path);
int funcDownLoadFirmWare(const char* name);

constexpr int kUpdateEnableScan = 1;
constexpr int kUpdateResend = 2;
constexpr int kUpdateRestoreScan = 0x100;

} // namespace brm
