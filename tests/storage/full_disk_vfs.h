#pragma once
// A SQLite file layer for tests: the default layer, except that while the disk is marked full
// every write fails the way a full disk makes it fail (SQLITE_FULL). Registered as the default
// layer for the object's lifetime, so the program's own open_database uses it unchanged.

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace tavrin::testing {

class FullDiskVfs {
 public:
  FullDiskVfs() {
    base_ = sqlite3_vfs_find(nullptr);
    if (base_ == nullptr) throw std::runtime_error("no default SQLite file layer");
    vfs_ = *base_;
    vfs_.zName = "tavrin-full-disk";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.xOpen = open;
    vfs_.pAppData = this;
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("could not register the file layer");
  }
  ~FullDiskVfs() { sqlite3_vfs_unregister(&vfs_); }
  FullDiskVfs(const FullDiskVfs&) = delete;
  FullDiskVfs& operator=(const FullDiskVfs&) = delete;

  void set_full(bool full) { full_.store(full); }
  int failed_writes() const { return failed_.load(); }

 private:
  struct File {
    sqlite3_file base;
    FullDiskVfs* owner;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return of(f)->real(); }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* self = static_cast<FullDiskVfs*>(vfs->pAppData);
    File* shim = of(file);
    std::memset(shim, 0, sizeof(File));
    shim->owner = self;
    int rc = self->base_->xOpen(self->base_, name, shim->real(), flags, out_flags);
    if (shim->real()->pMethods == nullptr) return rc;
    if (self->methods_.iVersion == 0) self->wrap(*shim->real()->pMethods);
    shim->base.pMethods = &self->methods_;
    return rc;
  }

  // The same methods serve every file of the default layer.
  void wrap(const sqlite3_io_methods& methods) {
    FullDiskVfs* self = this;
    self->methods_ = methods;
    self->methods_.xClose = [](sqlite3_file* f) {
      int r = real(f)->pMethods->xClose(real(f));
      of(f)->base.pMethods = nullptr;
      return r;
    };
    self->methods_.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
      return real(f)->pMethods->xRead(real(f), p, n, o);
    };
    self->methods_.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
      if (of(f)->owner->full_.load()) {
        of(f)->owner->failed_.fetch_add(1);
        return SQLITE_FULL;
      }
      return real(f)->pMethods->xWrite(real(f), p, n, o);
    };
    self->methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return real(f)->pMethods->xTruncate(real(f), s); };
    self->methods_.xSync = [](sqlite3_file* f, int fl) { return real(f)->pMethods->xSync(real(f), fl); };
    self->methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); };
    self->methods_.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
    self->methods_.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
    self->methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) {
      return real(f)->pMethods->xCheckReservedLock(real(f), r);
    };
    self->methods_.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return real(f)->pMethods->xFileControl(real(f), op, a);
    };
    self->methods_.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    self->methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    if (self->methods_.iVersion >= 2) {
      self->methods_.xShmMap = [](sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
        return real(f)->pMethods->xShmMap(real(f), pg, sz, ext, p);
      };
      self->methods_.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
        return real(f)->pMethods->xShmLock(real(f), o, n, fl);
      };
      self->methods_.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
      self->methods_.xShmUnmap = [](sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); };
    }
    if (self->methods_.iVersion >= 3) {
      self->methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
        return real(f)->pMethods->xFetch(real(f), o, n, p);
      };
      self->methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
        return real(f)->pMethods->xUnfetch(real(f), o, p);
      };
    }
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  std::atomic<bool> full_{false};
  std::atomic<int> failed_{0};
};

}  // namespace tavrin::testing
