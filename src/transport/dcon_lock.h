// The connection threads' hold on the descriptor: DCON_lock with a report
// hold around it, so reports raised inside reach the host after the lock is
// released (the hold is made first, ended last).
#ifndef VELTA_TRANSPORT_DCON_LOCK_H
#define VELTA_TRANSPORT_DCON_LOCK_H

#include <mutex>

#include "common/common.h"
#include "transport/dcon.h"

class DconLock {
 public:
  explicit DconLock(DCON_DESCR* d) : lock_(d->DCON_lock) {}

 private:
  CReportHold hold_;
  std::lock_guard<std::mutex> lock_;
};

#endif
