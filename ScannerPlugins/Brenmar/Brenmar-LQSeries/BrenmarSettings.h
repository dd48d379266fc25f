#pragma once
// Names and build settings of the LQ plug-in that differ by platform or installation.

#include <cstdlib>

namespace BrenmarLQ {

// The path separator that joins folders and file names.
inline constexpr const char* FileDelimiter = "/";

// The scanner library in the program folder's drivers folder.
inline constexpr const char* DriverLibraryPath = "/drivers/libBRMAPI.so";

#ifndef BRENMAR_LQ_SUPPORT_CONTACT
#define BRENMAR_LQ_SUPPORT_CONTACT "Quandor, support@quandor.example, +1 555 0100"
#endif
inline constexpr const char* SupportContact = BRENMAR_LQ_SUPPORT_CONTACT;

// The time scale the Brenmar road shares (PELLIX_BRENMAR_TIME_SCALE, a whole number from 1 to
// 1000; 1 otherwise): tests shorten the plug-in's waits with it.
inline unsigned long Scaled(unsigned long milliseconds) {
    const char* text = std::getenv("PELLIX_BRENMAR_TIME_SCALE");
    long scale = 1;
    if (text != nullptr) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= 1000)
            scale = value;
    }
    const unsigned long scaled = milliseconds / static_cast<unsigned long>(scale);
    return scaled == 0 ? 1 : scaled;
}

// Bounds of the waits on the core and the application.
inline constexpr unsigned long HandShakeWaitMs = 60000;
inline constexpr unsigned long DeferredDecisionWaitMs = 600000;
inline constexpr unsigned long PassThroughLockWaitMs = 2000;

} // namespace BrenmarLQ
