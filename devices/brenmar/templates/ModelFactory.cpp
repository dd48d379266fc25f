// The models the device object creates when a scanner connects.

#include "BRMLq100.h"
#include "Re240.h"

namespace brm {

Lq2Model* CreateLq2Model(LqFamily family, LqPipe* pipe) {
    switch (family) {
    case LqFamily::k24x:
        return new Re240(static_cast<ScannerLQ24xInterface*>(pipe));
    case LqFamily::k1xx:
        return new BRMLq100(static_cast<ScannerBRMLq1xxInterface*>(pipe));
    default:
        return nullptr;
    }
}

} // namespace brm
