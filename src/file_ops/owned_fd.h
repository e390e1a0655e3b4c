#pragma once
// A descriptor opened through the FileIo seam and closed through it when its owner goes, so that
// every early return of a copy step closes what it opened.
#include "file_ops/file_io.h"

namespace melvora::file_ops {

class OwnedFd {
 public:
  OwnedFd(FileIo& io, int fd) : io_(io), fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  // Closes now; answers what close answered (0 when nothing was open).
  int reset() {
    int r = 0;
    if (fd_ >= 0) r = io_.close(fd_);
    fd_ = -1;
    return r;
  }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  // Hands the descriptor over without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  FileIo& io_;
  int fd_;
};

}  // namespace melvora::file_ops
