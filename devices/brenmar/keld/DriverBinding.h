#pragma once
// The binding of the driver layer: its environment in memory, the one LQ2 connection the library
// uses, the wait for the scanner to come online, and the connection's close.

#include <cstdint>

namespace brm {

int funcLQ200Init(const char* iniPath, const char* cfgPath);
int funcLQ200Exit();
void cbConnected(uint32_t kind, uint64_t data);
void cbDisconnected(uint32_t kind, uint64_t data);
int BRMCleanMode(int on);

constexpr int kOnlineWaitMs = 15000;

} // namespace brm
