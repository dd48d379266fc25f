// The QV rules are not in the library yet: until then they refuse the item, with the mask at 0.
#include "Verify.h"

#include "MicrLock.h"
#include "Trace.h"

namespace brm::micr {

int VerifyMicrQV(char*, char*, char*, char*, int) {
    {
        MicrGuard guard(MicrLock());
        SetRefused();
    }
    brm::Trace(0, "ERROR: %s is not available in this library", "VerifyMicrQV");
    return 1;
}

} // namespace brm::micr
