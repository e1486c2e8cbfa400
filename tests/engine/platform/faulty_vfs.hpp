#pragma once
// An SQLite VFS named "faulty" that forwards to the default one and fails a chosen write,
// truncate or sync with an I/O error: faults as data, for the settings store's tests.
// Single-threaded use (the tests); counters are plain atomics for tidiness.
namespace vorkan::engine::testing {

struct FaultPlan {
  int failAt = 0;           // 1-based number of the write/truncate/sync call to fail; 0: none
  bool persistent = false;  // keep failing every call after the first fault until Disarm
};

// Registers the VFS on first use and returns its name.
const char* FaultyVfsName();
void ArmFaults(FaultPlan plan);  // counting starts at this call
void DisarmFaults();
bool FaultFired();  // since the last ArmFaults

}  // namespace vorkan::engine::testing
