#pragma once
// The client's callback table: registration (which also arms the scanner for device events) and
// the rows a raised event calls.

#include "KeldState.h"

namespace brm {

constexpr uint64_t kCodeLineEvent = 0x100000;
constexpr uint64_t kVBMicrEvent = 0x40000000;

int funcSetUpCallBack(int eventId, ClientCallBack function);

// The functions registered for `eventId`, in row order, copied under the table's lock so that the
// caller calls them with the lock released. Returns how many were copied (at most ten).
int CallbacksFor(uint64_t eventId, ClientCallBack (&functions)[kCallbackUsableRows], int (&rows)[kCallbackUsableRows]);

} // namespace brm
