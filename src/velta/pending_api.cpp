// Placeholders, weak, for the API's own dispatchers, login-condition list
// and banner, whose units land on their own branch; each real definition
// replaces its placeholder and this file goes then. The dispatchers only
// drain the receive queue until the terminate packet, counted as workers.
#include <cstdio>
#include <cstring>

#include "transport/queues.h"
#include "transport/tcpstatus.h"
#include "transport/thrct.h"
#include "velta/velta.h"

#define VELTA_PENDING __attribute__((weak))

VELTA_PENDING char Glb_General_Info[VORN_GENERAL_INFO_LEN];

VELTA_PENDING void COMMON_Fill_Version_General_Info(char* description, char* version) {
  std::snprintf(Glb_General_Info, sizeof Glb_General_Info, "%s. Version %s\n", description,
                version);
}

namespace {
void* L_drain(void*) {
  THRCT_Increase_App_Thread_Counter();
  char* buf = new char[static_cast<size_t>(Glb_Recv_Mss.m_rec_len)];
  for (;;) {
    Glb_Recv_Mss.Wait_For_Any_Pkt();
    int len = 0;
    const int status = Glb_Recv_Mss.Withdraw(buf, &len, nullptr, nullptr);
    if (status == TCP_SHUTTING_DOWN) break;
  }
  delete[] buf;
  THRCT_Decrease_App_Thread_Counter();
  return nullptr;
}
}  // namespace

VELTA_PENDING void* CVelta::Process_Messages(void* unused) { return L_drain(unused); }
VELTA_PENDING void* CVelta::Process_DS_Messages(void* unused) { return L_drain(unused); }

VELTA_PENDING CFitFields::CFitFields() : first(nullptr), last(nullptr), r_stack_pos(0), result_stack{} {}
VELTA_PENDING CFitFields::~CFitFields() {}
VELTA_PENDING void CFitFields::EraseAll() {}
