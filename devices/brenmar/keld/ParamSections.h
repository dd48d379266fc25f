#pragma once
// Section names of the parameter tables and the ini readers.

namespace brm {

extern const char kSectionScsi[];
extern const char kSectionScanner[];
extern const char kSectionAcqSetup[];
extern const char kSectionSetupLower[];
extern const char kSectionDoubleLightSource[];
extern const char kSectionBrmscan[];
extern const char kSectionBrmscanException[];
extern const char kSectionLq200Config[];
extern const char kSectionSorter[];
extern const char kSectionIjPrinter[];
extern const char kSectionMicr[];
extern const char kSectionTwoColorLight[];
extern const char kSectionDevices[];
extern const char kSectionAuxReader[];
extern const char kSectionImage[];
extern const char kSectionClipArea[];
extern const char kSectionRs232[];
extern const char kSectionMiscellaneous[];
extern const char kSectionDllConfig[];
extern const char kSectionImageCropping[];
extern const char kSectionScannerDevice[];
extern const char kSectionLq220driver[];
extern const char kSectionNone[];

} // namespace brm
