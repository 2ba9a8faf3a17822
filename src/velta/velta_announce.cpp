// The session announcement (connected-user record and version information),
// the markets the user may access, and the banner of the activity log.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "log/log.h"
#include "message/classid.h"
#include "session/common_send.h"
#include "session/objects.h"
#include "session/rowmill.h"
#include "table/mapkey.h"
#include "session/rowmill_apply.h"
#include "transport/dcon_clock.h"
#include "velta/velta_lib.h"
#include "velta/velta_kinds.h"

#ifndef VORN_GENERAL_INFO_LEN
// A build may define its own length beforehand; the banner written below is cut to fit it,
// terminator included.
#define VORN_GENERAL_INFO_LEN 10000
#endif
char Glb_General_Info[VORN_GENERAL_INFO_LEN] = {0};

namespace {

const char kVersion[] = VORN_VERSION;

// Writes n bytes (unterminated text) into a field of its width; the rest of
// the field is zero.
void L_put(CField* f, const char* src, int n) {
  // A name the record doesn't have arrives here as a null field and is skipped silently, so
  // L_put_named needs no check of its own.
  if (f == nullptr) return;
  char tmp[128] = {0};
  // At most 127 bytes are used, so tmp keeps a zero at its end whatever the field's width.
  const int width = f->m_len < static_cast<int>(sizeof tmp) - 1 ? f->m_len : static_cast<int>(sizeof tmp) - 1;
  // The copy doesn't stop at a NUL: src must hold the smaller of n and width bytes.
  std::memcpy(tmp, src, static_cast<size_t>(n < width ? n : width));
  *f = static_cast<const char*>(tmp);
}

void L_put_named(CMessage* m, const char* name, const char* src, int n) {
  L_put(m->Find_Field(name), src, n);
}

// "3.0.0.8" -> "3.008": the first two characters, then the rest without
// points, up to the text's length less 2.
void L_short_version(const char* version, char* out) {
  const int want = static_cast<int>(std::strlen(version)) - 2;
  int n = 0;
  for (int i = 0; version[i] != 0 && n < want; i++) {
    if (i >= 2 && version[i] == '.') continue;
    out[n++] = version[i];
  }
  out[n] = 0;
}

bool L_mx() { return Glb_environment[0] == 'M' && Glb_environment[1] == 'X'; }

// In the MX environment these codes bypass the user's access bits:
// Get_Market_Access_Since_Table_User skips them and Set_Subscription_MX_Primary_Tables subscribes
// them unconditionally.
bool L_mx_primary(int code) { return code == 31 || code == 36 || code == 6906 || code == 14006; }

void L_subscribe(int type, int code) {
  COMMON_Global_Codes_Add(type, code);
  // A code outside the array is still added to the global codes, but gets no type entry here.
  if (code >= 0 && code < VELTA_MAX_DATA_CODES) Glb_subscribed_global_table_type[code] = type;
}

}  // namespace

void Send_Msg_Vorn_Connected() {
  CGTConnUser rec(nullptr);
  rec.Zero_Data_Buffer();
  rec.Init();
  rec[0] = MSS_TABLA_GLOBAL;
  L_put(&rec[I_OP], "I", 1);
  rec[DATA_CODE] = static_cast<unsigned short>(16);
  rec[REC_IDX] = static_cast<unsigned int>(glb_min_pu_connected_gtable_rec_index);
  rec[ENVIRONMENT] = static_cast<unsigned int>(Glb_range_environment);
  L_put(&rec[SUCURSAL_CONNUSER], Gbl_Branch_Code, 8);
  L_put(&rec[NOMBRE_USUARIO_CONNUSER], Gbl_User_Name, 10);
  L_put(&rec[CODIGO_USUARIO_CONNUSER], Glb_User_Code, 4);
  rec[BANDERA_PRIMARYUSER_CONNUSER] = 1;
  L_put(&rec[SUCURSAL_4C_CONNUSER], Glb_Branch_4c, 4);
  L_put(&rec[CODIGO_PRIMARYUSER_CONNUSER], Glb_PU_Code, 4);
  L_put(&rec[CLASE_USUARIO_CONNUSER], "P", 1);
  L_put(&rec[CODIGO_COMPLETO_DATASERVER_CONNUSER], Glb_Current_DS, 4);
  // A log-testing run sends a fixed address, so the record doesn't depend on the machine it runs
  // on.
  const char* ip = Glb_run_log_testing ? "127.0.0.1" : COMMON_Get_IP_LocalHost();
  if (ip == nullptr) ip = "";
  L_put(&rec[DIRECCION_IP_LOCAL_CONNUSER], ip, static_cast<int>(std::strlen(ip)));
  rec[ESTADO_CONNUSER] = 2;
  COMMON_Put_Message_In_Send_Queue(&rec, 0, nullptr, 0, nullptr);
}

void SendVersionInformation() {
  CMsgVrsCtrl& m = Glb_send_vrsctrl_msg;
  m.Zero_Data_Buffer();
  m.Init();
  m[0] = MSS_VERSION_CONTROL;
  {
    // Declared before the lock guard, the hold is destroyed after glb_send_lock has been released.
    CReportHold hold;
    std::lock_guard<std::mutex> g(glb_send_lock);
    // The shared head is copied under the send lock, and before the fields below are filled, so
    // that it can't overwrite them.
    std::memcpy(m.m_data + MSG_NUMBER_FIELD_SIZE, &glb_cabeza_dfn, sizeof glb_cabeza_dfn);
  }
  m.Init();
  L_put_named(&m, "codigo_primaryuser_control", Glb_Local_Machine, 4);
  L_put_named(&m, "sucursal_remitente", Gbl_Branch_Code, 8);
  L_put_named(&m, "sucursal_4c", Glb_Branch_4c, 4);
  if (CField* f = m.Find_Field("clase_mensaje")) *f = 1;
  char version[16];
  L_short_version(kVersion, version);
  // Five characters and a zero byte.
  L_put_named(&m, "version_objetos", version, static_cast<int>(std::strlen(version)) + 1);
  // The date and time at which this unit was compiled, not those of the run.
  char build_date[] = __DATE__;
  char build_time[] = __TIME__;
  char date[16] = {0};
  char hour[16] = {0};
  COMMON_Change_Format_Date(build_date, date);
  COMMON_Change_Format_Hour(build_time, hour);
  L_put_named(&m, "fecha_wdf", date, 8);
  L_put_named(&m, "hora_wdf", hour, 6);
  if (CField* f = m.Find_Field("numero_archivos_datos_inmediatos")) *f = 0u;
  if (CField* f = m.Find_Field("numero_archivos_objetos_inmediatos")) *f = 0u;
  L_put_named(&m, "version_sistema", "VORN", 4);
  L_put_named(&m, "codigo_usuario", Glb_User_Code, 4);
  L_put_named(&m, "nombre_usuario", Gbl_User_Name, 10);
  // The connected-user record is queued first, ahead of the version message.
  Send_Msg_Vorn_Connected();
  COMMON_Put_Message_In_Send_Queue(&m, 0, nullptr, 0, nullptr);
}

int Get_Market_Access_Since_Table_User(CGTUser* user) {
  if (user == nullptr) return 0;
  // Only the record of the logged-in user counts; another user's changes no subscription.
  if (std::memcmp((*user)[CODIGO_USUARIO].Get_Ptr(), Glb_User_Code, 4) != 0) return 0;
  const bool mx = L_mx();
  CField& access = (*user)[ACCESO_MERCADOS_VER];
  for (int i = 0; i < VORN_MAX_ACCESS_TABLES; i++) {
    const int code = Glb_access_tables[i][0];
    const int type = Glb_access_tables[i][1];
    // Only a pair of zeros ends the table; a zero in just one of the two doesn't.
    if (code == 0 && type == 0) break;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", code);
    char market[4] = {0};
    // The market is the code's leading digits, three from a code of five digits or more, otherwise
    // two: 14006 gives "140", 6906 gives "69".
    std::memcpy(market, digits, std::strlen(digits) > 4 ? 3 : 2);
    if (mx) {
      if (std::strcmp(market, "69") != 0 && std::strcmp(market, "140") != 0 &&
          std::strcmp(market, "141") != 0)
        continue;
      // 31 and 36 have already failed the market test above, so this drops 6906 and 14006, whose
      // markets pass it.
      if (L_mx_primary(code)) continue;
    }
    const int number = std::atoi(market);
    if (number < 0 || number > 199) continue;
    // Exactly 2 grants the subscription; any other value leaves the code out.
    if (access.Get_Bits(2, static_cast<unsigned int>(number)) == 2) L_subscribe(type, code);
  }
  return 0;
}

void Set_Subscription_MX_Primary_Tables() {
  if (!L_mx()) return;
  for (int i = 0; i < VORN_MAX_ACCESS_TABLES; i++) {
    const int code = Glb_access_tables[i][0];
    const int type = Glb_access_tables[i][1];
    if (code == 0 && type == 0) break;
    if (!L_mx_primary(code)) continue;
    L_subscribe(type, code);
    // Unlike the tables granted by access bits, these are also registered as reference tables.
    ROWMILL_Register_Ref_Table(type);
  }
}

void COMMON_Fill_Version_General_Info(char* description, char* version) {
  char line[COMMON_TIME_DATE_LEN] = {0};
  COMMON_Get_Time_Date(line);
  // Each call replaces the whole banner. The description follows the time with no separator added,
  // and a null argument prints as empty.
  std::snprintf(Glb_General_Info, sizeof Glb_General_Info, "%s%s. Version %s\n", line,
                description != nullptr ? description : "", version != nullptr ? version : "");
}
