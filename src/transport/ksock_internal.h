// What the ksock sources share and nothing else uses.
#ifndef VELTA_TRANSPORT_KSOCK_INTERNAL_H
#define VELTA_TRANSPORT_KSOCK_INTERNAL_H

#include "transport/ksock.h"

namespace ksock_internal {

// The work areas are 8-aligned members, so the aligned starts are their starts.
constexpr int kDecArea = TCP_MAX_BUF_LEN;

inline int round8(int n) { return (n + 7) & ~7; }

}  // namespace ksock_internal

#endif  // VELTA_TRANSPORT_KSOCK_INTERNAL_H
