#include "session/session_globals.h"

#include <mutex>

char Glb_User_Code[4] = {0};
char Gbl_Branch_Code[8] = {0};
char Gbl_User_Name[10] = {0};
char Glb_User_Key[16] = {0};
char Glb_Prev_Date_Log_Req[9] = {0};
char Glb_log_last_processed_message = 'L';

char Glb_cur_msg_buffer[VORN_RECV_BUFFER_LEN];

CMsgLogin* Glb_cur_login_msg = nullptr;
CMsgLogReq* Glb_cur_log_req_msg = nullptr;
CMsgNextLogReq* Glb_cur_next_log_req = nullptr;
CMsgTablesReq* Glb_cur_tablesreq_msg = nullptr;
CMsgLogBegin* Glb_cur_log_begin = nullptr;
CMsgLogEnd* Glb_cur_log_end = nullptr;
CGTHeader* Glb_cur_gt_header = nullptr;

// Built on first use rather than by static initialisation: a message view
// needs the field dictionary, which another unit's static objects build.
// Never destroyed, as the queues.
void SESSION_Views_Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    Glb_cur_login_msg = new CMsgLogin(Glb_cur_msg_buffer);
    Glb_cur_log_req_msg = new CMsgLogReq(Glb_cur_msg_buffer);
    Glb_cur_next_log_req = new CMsgNextLogReq(Glb_cur_msg_buffer);
    Glb_cur_tablesreq_msg = new CMsgTablesReq(Glb_cur_msg_buffer);
    Glb_cur_log_begin = new CMsgLogBegin(Glb_cur_msg_buffer);
    Glb_cur_log_end = new CMsgLogEnd(Glb_cur_msg_buffer);
    Glb_cur_gt_header = new CGTHeader(Glb_cur_msg_buffer);
  });
}
