/*
 * Turns a message into a routed packet and passes it to the activity log and the send queue. The
 * code in the first three bytes selects a row of kRoutes, which settles whether the message goes
 * out, whether the head template is stamped into it and which destination list it gets. The
 * template, the connected server, the order list and the staging area are shared, so a send holds
 * glb_send_lock from reading the code to queueing the packet. COMMON_Init must fill the template
 * before the first send.
 */
#include "session/common_send.h"

#include <cstring>

#include "common/bytes.h"
#include "common/common.h"
#include "common/globals.h"
#include "field/calclib.h"
#include "log/log.h"
#include "message/classid.h"
#include "session/session_globals.h"
#include "transport/dcon.h"
#include "transport/queues.h"
#include "transport/tcpstatus.h"

CABEZA_DFN glb_cabeza_dfn;
const char* glb_ds_dest = nullptr;
std::mutex glb_send_lock;

namespace {

// Position of the password within the login message.
const int kLoginPasswordPos = 132;
// The password occupies bytes 132 to 147 of the message, so a bare login needs at least 148 bytes
// before it can be blanked.
const int kLoginPasswordLen = 16;

// The routine's own destination list for orders, rebuilt on every order.
CDestinationsList& order_list() {
  // The list is created on first use and not deleted, so no destructor runs on it at exit while
  // another thread may still be sending.
  static CDestinationsList* l = new CDestinationsList(NORMAL_DEST);
  return *l;
}

// The staging area that receives the routed packet before it is logged and
// queued; used under the send lock only.
MON_MESS_DESTR L_msg_area;

enum Dest { kDropped, kOrder, kDataManagers, kDataServer };

// With head false the message keeps the head bytes its caller put there; with head true they are
// overwritten from the template. The tag is the text under which the packet is logged.
struct Route {
  int code;
  bool head;
  Dest dest;
  const char* tag;
};

// A code without a row here is not sent, and COMMON_Is_Sent_Code answers 0 for it. Codes are
// looked up from the top, so the first row with a code wins.
const Route kRoutes[] = {
    {MSS_ORDEN, false, kOrder, "SO-Order message sent"},
    {MSS_ORDEN_RFQ, false, kOrder, "SO-Order message sent"},
    {MSS_ORDEN_2, false, kOrder, "SO-Order message sent"},
    {MSS_TAMVIK, true, kDataManagers, "SU-Tamvik [Wh] message sent"},
    {MSS_TAMVIKWH, true, kDataManagers, "SU-Tamvik [Wh] message sent"},
    {MSS_INGRESO_EQUIPO, true, kDataServer, "SM-Machine logging sent"},
    {MSS_RETIROEQUIPO, true, kDataServer, "SR-Connection close sent"},
    {MSS_PEDIDO_LOG, true, kDataServer, "SM-Asking for log"},
    {MSS_INICIO_LOG, true, kDataServer, "SM-Initiating log sending"},
    {MSS_FIN_LOG, true, kDataServer, "SM-Ending log sending"},
    {MSS_PEDIR_TABLAS, true, kDataServer, "ST-Asking table sent"},
    {MSS_FIN_PEDIR_TABLAS, true, kDataServer, "ST-End Asking table sent"},
    {MSS_PEDIDO_SIGUIENTE_LOG, true, kDataServer, "SM-Asking for next log"},
    {MSS_VERSION_CONTROL, true, kDataServer, "SV-Version information sent"},
    {MSS_CHAT, true, kDataServer, "SC-Chat message sent"},
    {MSS_LISTA_DATAMANAGERS, true, kDataServer, "SD-DataManager list sent"},
    {MSS_TABLA_GLOBAL, false, kDataServer, "ST-Table record sent"},
};

const Route* find_route(int code) {
  for (const Route& r : kRoutes)
    if (r.code == code) return &r;
  return nullptr;
}

// The message's 3-digit code, read from its bytes; -1 when they are no code.
// The code the three leading digits give, -1 when they are not digits.
int code_of(const char* data) {
  // "204" is built up as 2, 20, 204. The caller must have checked that three bytes are there.
  int code = 0;
  for (int i = 0; i < MSG_NUMBER_FIELD_SIZE; i++) {
    char c = data[i];
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

int message_code(const CMessage* msg) {
  if (msg == nullptr || msg->m_data == nullptr || msg->m_data_len < MSG_NUMBER_FIELD_SIZE) return -1;
  return code_of(msg->m_data);
}

void copy_ds_code(char* to) {
  // With no server connected the target keeps its bytes: zeros in COMMON_Init, the previous
  // server's code in a later send. Callers hold the send lock.
  if (glb_ds_dest != nullptr) std::memcpy(to, glb_ds_dest + 2, 2);
}

}  // namespace

void COMMON_Set_Current_DS(const char* code) {
  // Declared before the lock guard and therefore destroyed after it, so that held reports go out
  // once the lock is free.
  CReportHold hold;
  std::lock_guard<std::mutex> g(glb_send_lock);
  glb_ds_dest = code;
  if (code != nullptr)
    glb_ds_dest_list.Set_in_PU_List(code);
  else
    glb_ds_dest_list.CleanList();
}

int COMMON_Init() {
  calc_set_precision(16, 8);
  std::lock_guard<std::mutex> g(glb_send_lock);
  std::memset(&glb_cabeza_dfn, 0, sizeof glb_cabeza_dfn);
  std::memcpy(glb_cabeza_dfn.codigo_primaryuser, Glb_Local_Machine, 4);
  copy_ds_code(glb_cabeza_dfn.codigo_dataserver);
  std::memcpy(glb_cabeza_dfn.usuario, Glb_User_Code, 4);
  std::memcpy(glb_cabeza_dfn.sucursal, Gbl_Branch_Code, 8);
  COMMON_Reset_Sent_Message_Num();
  return 1;
}

int COMMON_Is_Sent_Code(int code) { return find_route(code) != nullptr ? 1 : 0; }

int COMMON_Blank_Login_Password(char* data, int len, int routed) {
  if (data == nullptr || len <= 0) return 0;
  int body = 0;
  if (routed) {
    if (len < HEAD_FIX_DATA_LEN) return 0;
    // In a routed packet the body starts after the fixed header and the destination blocks, so its
    // offset changes with the number of destinations.
    body = HEAD_FIX_DATA_LEN + get_le16(data + OFFSET_TO_NUM_DEST);
  }
  // This check has to come before the code is read, since it also proves that the three code bytes
  // at the body's start lie within len.
  if (body + kLoginPasswordPos + kLoginPasswordLen > len) return 0;
  if (code_of(data + body) != MSS_INGRESO_EQUIPO) return 0;
  std::memset(data + body + kLoginPasswordPos, ' ', kLoginPasswordLen);
  return 1;
}

void COMMON_Put_Message_In_Send_Queue(CMessage* msg, int, CDestinationsList* list, int,
                                      const char*) {
  CReportHold hold;
  std::lock_guard<std::mutex> g(glb_send_lock);
  const int code = message_code(msg);
  if (code < 0) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Message not sent: its code is not three digits.");
    return;
  }
  CABEZA_DFN& head = glb_cabeza_dfn;
  // Table records leave the template as it is. For other codes the time and the server are
  // refreshed and both numbers cleared, so a trade's number does not carry over into the next
  // message.
  if (code != MSS_TABLA_GLOBAL) {
    char now[14];
    COMMON_Get_Current_time(now);
    std::memcpy(head.hora, now, 14);  // hora and fecha lie side by side
    CABEZA_Put_Le32(&head.numero_remitente, 0);
    CABEZA_Put_Le32(&head.numero_dataserver, 0);
    copy_ds_code(head.codigo_dataserver);
  }
  const Route* route = find_route(code);
  // An unlisted code is dropped without a report, and before a confirmation number could be drawn
  // for it.
  if (route == nullptr) return;

  uint32_t confirmation = 0;
  if (code == MSS_TAMVIK || code == MSS_TAMVIKWH) {
    confirmation = COMMON_Next_Sent_Message_Num();
    CABEZA_Put_Le32(&head.numero_remitente, confirmation);
    CABEZA_Put_Le32(&head.numero_dataserver, confirmation);
  }
  if (route->head) {
    if (msg->m_data_len < MSG_NUMBER_FIELD_SIZE + CABEZA_HEADER_SIZE) {
      COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Message %d not sent: %d bytes hold no head.", code,
                                msg->m_data_len);
      return;
    }
    std::memcpy(msg->m_data + MSG_NUMBER_FIELD_SIZE, &head, CABEZA_HEADER_SIZE);
  }

  CDestinationsList* dest = &glb_ds_dest_list;
  if (route->dest == kDataManagers) {
    dest = &glb_dm_dest_list;
  } else if (route->dest == kOrder) {
    // An order goes to the caller's destinations plus the first group of the data manager list;
    // with a null list, to that group alone. The caller's list is emptied only after its entries
    // were added to this one.
    CDestinationsList& own = order_list();
    own.CleanList();
    if (list != nullptr) {
      own.Set_Target(list->Get_Target());
      own.Add_CDestination_List(list);
    }
    own.Add_Group_In_List(glb_dm_dest_list.Get_Adressees()[0], glb_dm_dest_list.Get_Numbers()[0]);
    if (list != nullptr) list->CleanList();
    dest = &own;
  }

  const uint16_t total =
      DCON_Set_Header(&L_msg_area, msg->m_data, msg->m_data_len, dest, DEFAULT_SEND_PRIORITY);
  // A total of 0 means no packet was built, so nothing is logged or queued.
  if (total == 0) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Message %d of %d bytes not sent: it does not fit a routed packet.",
                              code, msg->m_data_len);
    return;
  }
  char* packet = reinterpret_cast<char*>(&L_msg_area);
  if (code == MSS_INGRESO_EQUIPO) {
    // The log keeps no password; the queued packet carries it.
    static char copy[sizeof(MON_MESS_DESTR)];
    // The password is blanked in a copy because the same packet is queued below and must still
    // carry it. The static buffer is shared between calls, which the send lock allows.
    std::memcpy(copy, packet, total);
    COMMON_Blank_Login_Password(copy, total, 1);
    LOG_Put_Msg(route->tag, copy, total, nullptr, 0, nullptr);
  } else {
    LOG_Put_Msg(route->tag, packet, total, nullptr, 0, nullptr);
  }
  Glb_Send_Mss.Collect(TCP_NO_ERROR, packet, total, nullptr, nullptr);
  // Trade confirmations are also posted to the log queue, with the number that was stamped into
  // their head.
  if (code == MSS_TAMVIK || code == MSS_TAMVIKWH) {
    // The number travels in the record's extra bytes, little-endian.
    char extra[EXTRA_MESSAGE_DATA] = {0};
    put_le32(extra, confirmation);
    Glb_Log_Mss.Collect(TCP_STATUS_LOG_PACKET, packet, total, nullptr, extra);
  }
}
