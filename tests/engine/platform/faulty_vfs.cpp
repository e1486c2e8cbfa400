/*
 * Wraps SQLite's default VFS so that a chosen write, truncate or sync returns an I/O error instead
 * of reaching the disk. FaultyVfsName fills in and registers the wrapper; Open then puts a File in
 * front of the default VFS's own file object and gives SQLite a method table that forwards to it.
 * Write, Truncate and Sync first ask Fail, which counts calls against the plan that ArmFaults left
 * in the file-wide atomics. A test arms, runs the operation, disarms and then asks FaultFired.
 */
#include "tests/engine/platform/faulty_vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace vorkan::engine::testing {
namespace {

std::atomic<int> g_calls{0};
// Zero means disarmed: Fail then returns at once and counts nothing.
std::atomic<int> g_fail_at{0};
std::atomic<bool> g_persistent{false};
std::atomic<bool> g_fired{false};
// Null until FaultyVfsName has run, which also uses it as its "already registered" mark. The
// callbacks below dereference it unchecked.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;

// Counts one mutating call; true when it is to fail.
bool Fail() {
  int fail_at = g_fail_at.load();
  if (fail_at == 0) return false;
  int call = ++g_calls;
  // With fail_at 3, calls 1 and 2 pass and call 3 fails; call 4 and later ones pass again unless
  // the plan is persistent.
  if (call == fail_at || (g_persistent && call > fail_at)) {
    g_fired = true;
    return true;
  }
  return false;
}

// SQLite allocates szOsFile bytes and knows them only as a sqlite3_file, so base must stay the
// first member for the casts to hold.
struct File {
  sqlite3_file base;
  sqlite3_file* real;  // points just past this struct
};

sqlite3_file* Real(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real;
}

int Close(sqlite3_file* f) {
  return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  return Real(f)->pMethods->xRead(Real(f), b, n, o);
}
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  // An injected fault returns before the real write, so no part of the data reaches the file.
  return Fail() ? SQLITE_IOERR_WRITE : Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Fail() ? SQLITE_IOERR_TRUNCATE : Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  return Fail() ? SQLITE_IOERR_FSYNC : Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int l) {
  return Real(f)->pMethods->xLock(Real(f), l);
}
int Unlock(sqlite3_file* f, int l) {
  return Real(f)->pMethods->xUnlock(Real(f), l);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
  return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
// SQLite writes the WAL index straight into the memory mapped here, so those stores do not pass
// through Fail.
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
  Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int del) {
  return Real(f)->pMethods->xShmUnmap(Real(f), del);
}

// Version 2: shared memory for WAL; no memory-mapped reads (so every page goes through Read).
const sqlite3_io_methods kMethods = {2,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     nullptr,
                                     nullptr};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<File*>(f);
  // SQLite calls xClose even after a failed open if pMethods is set. Keeping it null until the
  // real open succeeds stops Close from running on a file that never opened.
  file->base.pMethods = nullptr;
  // The real file object uses the tail of the same SQLite allocation, so it needs no allocation or
  // release of its own.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  int rc = g_real->xOpen(g_real, name, file->real, flags, out_flags);
  if (rc == SQLITE_OK && file->real->pMethods) file->base.pMethods = &kMethods;
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int sync) {
  return g_real->xDelete(g_real, name, sync);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real->xAccess(g_real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}
int Randomness(sqlite3_vfs*, int n, char* out) {
  return g_real->xRandomness(g_real, n, out);
}
int Sleep(sqlite3_vfs*, int us) {
  return g_real->xSleep(g_real, us);
}
int CurrentTime(sqlite3_vfs*, double* out) {
  return g_real->xCurrentTime(g_real, out);
}
int GetLastError(sqlite3_vfs*, int n, char* out) {
  return g_real->xGetLastError(g_real, n, out);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_real->xCurrentTimeInt64(g_real, out);
}

}  // namespace

const char* FaultyVfsName() {
  if (!g_real) {
    g_real = sqlite3_vfs_find(nullptr);
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 2;
    // Room for both objects: our header and, right behind it, whatever the default VFS needs.
    g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "faulty";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = g_real->xDlOpen;
    g_vfs.xDlError = g_real->xDlError;
    g_vfs.xDlSym = g_real->xDlSym;
    g_vfs.xDlClose = g_real->xDlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    // The 0 leaves the default VFS in place, so only connections that ask for "faulty" by name go
    // through the wrapper.
    sqlite3_vfs_register(&g_vfs, 0);
  }
  return g_vfs.zName;
}

void ArmFaults(FaultPlan plan) {
  // The fail number is stored last because a non-zero value is what switches counting on; the
  // counter and the mode are ready by then.
  g_calls = 0;
  g_fired = false;
  g_persistent = plan.persistent;
  g_fail_at = plan.failAt;
}

void DisarmFaults() {
  // g_fired is left alone so that FaultFired still answers for the run just ended.
  g_fail_at = 0;
}

bool FaultFired() {
  return g_fired;
}

}  // namespace vorkan::engine::testing
