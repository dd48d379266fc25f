#pragma once
// Names and build settings of the LQ plug-in that differ by platform or installation.

namespace BrenmarLQ {

// The scanner library in the program folder's drivers folder.
inline constexpr const char* DriverLibraryPath = "/drivers/libBRMAPI.so";

#ifndef BRENMAR_LQ_SUPPORT_CONTACT
#define BRENMAR_LQ_SUPPORT_CONTACT "Quandor, support@quandor.example, +1 555 0100"
#endif
inline constexpr const char* SupportContact = BRENMAR_LQ_SUPPORT_CONTACT;

} // namespace BrenmarLQ
