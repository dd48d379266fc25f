// The checks every cleaning request passes first. Placeholder bodies: cleaning is refused until
// the cleaning mode is built here.

#include "PellixDriverBase.h"

bool PellixDriverBase::StartCleaningMode(PellixCleaningModes) {
    return false;
}

bool PellixDriverBase::CancelCleaningMode() {
    return false;
}
