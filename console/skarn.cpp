// The console's API object. This unit holds the host's Cur_Vorn.
#define GLOBALS_HERE
#include "skarn.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "common/bytes.h"
#include "session/objects.h"

// Built before main, and before the library's objects, which its
// constructor does not need.
CSkarn Skarn_Obj;

// Arrays rather than pointers to literals, so the names pass straight as char* to the API calls
// without the cast that W does.
char L_TamvikType[] = "Tamvik";
char L_TamvikWhType[] = "TamvikWh";
char L_Orden_TransaccionType[] = "Orden_Transaccion";

namespace {

// Running numbers of the composed test messages.
int L_trade_counter = 0;
// Both counters start at 0 in each run and are raised before use, so the first message of a run
// carries 1. Nothing saves them between runs.
int L_order_counter = 0;

// Opened on first use and kept open; retried while it cannot be created.
FILE* L_log_fp = nullptr;

// The API takes writable texts; it does not write the names and values given.
char* W(const char* text) { return const_cast<char*>(text); }

// Goes through Skarn_Obj and not through a passed object, so the Fill methods write these fields
// into the global object's message whichever object they are called on.
void L_Set(char* type_name, const char* field, const char* value) {
  Skarn_Obj.SetFieldBSTR(type_name, W(field), W(value));
}

}  // namespace

// Prints to "vorn_c_log", then the same to standard output; nothing at all
// while the file cannot be created.
static void L_Log_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The callbacks and DisplayMessageContent report through here. The file is opened by the first
// print, so a run that prints nothing leaves an earlier log untouched.
static void L_Log_Print(const char* format, ...) {
  if (L_log_fp == nullptr) {
    // Mode "w" empties the log of an earlier run at the first print. The handle then stays open,
    // so later prints of the same run append after it.
    L_log_fp = std::fopen("vorn_c_log", "w");
    if (L_log_fp == nullptr) return;
  }
  va_list args;
  va_start(args, format);
  va_list again;
  // vfprintf uses up args, so the print to standard output needs a list of its own, copied before
  // the first print reads any argument.
  va_copy(again, args);
  std::vfprintf(L_log_fp, format, args);
  std::vprintf(format, again);
  va_end(again);
  va_end(args);
}

CSkarn::~CSkarn() = default;

// Prints the notice and, in verbose mode, the fields. It does not finish the record: that is left
// to FlagMessage, which the menu calls on request.
void CSkarn::OnMessageReceived(char* type_name, unsigned int record_number) {
  L_Log_Print("OnMessageReceived : %s number : %u\n", type_name, record_number);
  if (m_verbose_mode) DisplayMessageContent(type_name, record_number);
}

// Result 0 means connected; any other value is printed as the failure code.
void CSkarn::OnConnection(int result) {
  if (result != 0)
    L_Log_Print("Connection try failed, result code : %d\n", result);
  else
    L_Log_Print("Connection established.\n");
}

void CSkarn::OnDisconnection(int state, const char* reason) {
  L_Log_Print("Disconnection occurred, reason code %d, reason text %s\n", state, reason);
}

// The suggested action and its data are only printed. Nothing here carries them out, so whoever
// runs the menu has to act on them.
void CSkarn::OnError(int error_code, char* error_text, int next_action, int next_action_data) {
  L_Log_Print("Error %d, %s. Next sugested action code %d-%d.\n", error_code, error_text, next_action,
              next_action_data);
}

void CSkarn::OnStatusChanged(int status, char* text) {
  L_Log_Print("Status changed %d, %s\n", status, text);
}

// Any nonzero value turns to 0 and 0 turns to 1, so the flag holds 0 or 1 after the first call.
// OnMessageReceived reads it for each message.
int CSkarn::Set_Verbose_Mode() {
  m_verbose_mode = m_verbose_mode ? 0 : 1;
  return m_verbose_mode;
}

int CSkarn::Verbouse_Mode() { return m_verbose_mode; }

// Takes the record, leaves out global-table records whose i_op is not one of three codes, then
// walks the remaining fields with GetNextField and prints each by its kind.
void CSkarn::DisplayMessageContent(char* type_name, unsigned int number) {
  // GetField and GetNextField name no record: they read the one taken here. Without a successful
  // take there is nothing of this record to read, hence the early return.
  if (TakeMessage(type_name, number) != 0) {
    L_Log_Print("DisplayMessageContent error TakeMessage. Message %s. Number: %u\n", type_name, number);
    return;
  }
  // The widest field name path and the widest field (the chat text, 3740
  // bytes), each with its terminator.
  char name[1024];
  char value[3741];

  // The flag is tested in the outer loop's condition as well, because the break leaves only the
  // loop over the columns. Names are compared without regard to case.
  bool global_table = false;
  for (int row = 0; row < VORN_GLOBAL_TABLE_SIZE && !global_table; row++)
    for (int col = 0; col < VORN_NAME_COLUMNS; col++)
      if (strcasecmp(type_name, VORN_Global_Table_Names[row][col]) == 0) {
        global_table = true;
        break;
      }
  if (global_table) {
    // A result of 0 means failure here, the reverse of TakeMessage, where 0 means success.
    if (GetField(W("i_op"), value) == 0) {
      L_Log_Print("DisplayMessageContent error getting i_op field. Message %s. Number : %d\n", type_name,
                  static_cast<int>(number));
      return;
    }
    // The cast keeps a byte above 127 from reaching toupper as a negative number, which is
    // undefined. Raising the case lets 'c' pass as 'C', while 'd' becomes 'D' and the record is
    // skipped.
    const int op = std::toupper(static_cast<unsigned char>(value[0]));
    if (op != 'C' && op != 'I' && op != 'A') {
      L_Log_Print("DisplayMessageContent. Global table SKIPPED. i_op: %c. Message %s. Number : %d\n",
                  value[0], type_name, static_cast<int>(number));
      return;
    }
  }

  // An empty name starts the walk at the first field. Each call then puts the next field's name in
  // the same buffer, so the loop must not change it; kind 0 ends the walk.
  name[0] = 0;
  int kind;
  while ((kind = GetNextField(name, value)) != 0) {
    L_Log_Print("  Field %s :", name);
    // Kinds 1, 2, 3 and 7 come as little-endian binary and have to be assembled before printing;
    // 4, 5, 6 and 10 are already terminated text.
    switch (kind) {
      case 1:
        // The step through int16_t restores the sign: bytes FF FF read as 65535 and print as -1,
        // whereas kind 2 prints 65535 for the same bytes.
        L_Log_Print(" short %hd\n", static_cast<short>(static_cast<int16_t>(get_le16(value))));
        break;
      case 2:
        L_Log_Print(" unsigned short %hu\n", static_cast<unsigned short>(get_le16(value)));
        break;
      case 3:
        L_Log_Print(" unsigned int %u\n", static_cast<unsigned int>(get_le32(value)));
        break;
      case 4:
        L_Log_Print(" num-ascii %s\n", value);
        break;
      case 5:
        L_Log_Print(" num-point %s\n", value);
        break;
      case 6:
      case 10:
        L_Log_Print(" alpha %s\n", value);
        break;
      case 7:
        L_Log_Print(" int %d\n", static_cast<int>(static_cast<int32_t>(get_le32(value))));
        break;
      default:
        break;
    }
  }
}

void CSkarn::FlagMessage(char* type_name, unsigned int number) { FinishMessageProcess(type_name, number); }

void CSkarn::FillBuyerFields() {
  char date[16];
  char hour[16];
  GetCurrentDateTime(date, hour);
  char* t = L_TamvikType;
  L_Set(t, "deal_type_buyer_bank", "E");
  L_Set(t, "buyer_bank", "BUYRAA0AXXX");
  L_Set(t, "buyer_dealer", "BUYRAA0AXXX001");
  L_Set(t, "code_buyer_via", "VIABUY0C");
  L_Set(t, "broker_buyer", "BRKA543");
  L_Set(t, "buyer_side_net_brokerage", "N");
  L_Set(t, "flag_buyer_aggresor", "");
  L_Set(t, "buyer_side_status_error", "");
  L_Set(t, "buyer_published_field", "N");
  L_Set(t, "buyer_side_drn", "DRNAAAA1");
  L_Set(t, "buyer_side_version", "1.234");
  L_Set(t, "buyer_side_hour_entered", hour);
  L_Set(t, "buyer_side_date_entered", date);
  // Marks the buyer side as changed. FillSellerFields sets the same field to "S", so after both
  // fills the later one stands, and a caller that fills both sides sets "A" afterwards.
  L_Set(t, "flag_side_changed", "B");
}

void CSkarn::FillSellerFields() {
  char date[16];
  char hour[16];
  GetCurrentDateTime(date, hour);
  char* t = L_TamvikType;
  L_Set(t, "deal_type_seller_bank", "E");
  L_Set(t, "seller_bank", "SELRCC0CXXX");
  L_Set(t, "seller_dealer", "SELRBB0BXXX001");
  L_Set(t, "code_seller_via", "VIASEL0P");
  L_Set(t, "broker_seller", "BRKB543");
  L_Set(t, "seller_side_net_brokerage", "N");
  L_Set(t, "flag_seller_aggresor", "");
  L_Set(t, "seller_side_status_error", "");
  L_Set(t, "seller_published_field", "N");
  L_Set(t, "seller_side_drn", "DRNBBBB2");
  L_Set(t, "seller_side_version", "1.235");
  L_Set(t, "seller_side_hour_entered", hour);
  L_Set(t, "seller_side_date_entered", date);
  L_Set(t, "flag_side_changed", "S");
}

void CSkarn::FillCommonFields() {
  char trade[32];
  // Fifteen digits with leading zeros: the first trade of a run is 000000000000001.
  std::snprintf(trade, sizeof trade, "%015d", ++L_trade_counter);
  char* t = L_TamvikType;
  L_Set(t, "bandera", "A");
  L_Set(t, "instrument", "SWAP");
  L_Set(t, "currency_pair", "EURUSD");
  L_Set(t, "deal_time", "181025");
  L_Set(t, "deal_date", "20011114");
  L_Set(t, "trade_identification", trade);
  L_Set(t, "instance_trade", "1234");
  L_Set(t, "points", "-27.1");
  L_Set(t, "currency_code_dealt", "EUR");
  L_Set(t, "value_date_near", "20011116");
  L_Set(t, "amount_near", "100000(char*)00000.00");
  L_Set(t, "currency_code_nondealt", "EUR");
  L_Set(t, "rate", ".5678");
  L_Set(t, "value_date_far", "20101116");
  L_Set(t, "amount_far", "10000000000.00");
  L_Set(t, "date_register", "20011114");
  L_Set(t, "time_register", "182020");
  L_Set(t, "canceled_amend", "C");
  L_Set(t, "text_term", "1Y");
  L_Set(t, "mar_date", "20101110");
  L_Set(t, "filler", "");
  L_Set(t, "key_used_quorvex", "");
  // The one field here set as an unsigned number and not as text.
  SetFieldUINT(t, W("part_1"), 0);
  L_Set(t, "part_2", "");
  L_Set(t, "part_3", "");
  L_Set(t, "part_4", "");
}

void CSkarn::FillBodyMsg() {
  char order[32];
  // Plain decimal without padding, unlike the trade identification: the first order is "1".
  std::snprintf(order, sizeof order, "%d", ++L_order_counter);
  char* t = L_Orden_TransaccionType;
  L_Set(t, "clase_mensaje", "71");
  L_Set(t, "no_guardar_log_destinatarios", "S");
  L_Set(t, "bandera", "A");
  L_Set(t, "mercado", "69");
  L_Set(t, "fecha_postura", "20090601");
  L_Set(t, "hora_operacion", "124000");
  L_Set(t, "numero_asignado", order);
  L_Set(t, "orden_operacion", "C");
  L_Set(t, "tipo_operacion", "D");
  L_Set(t, "texto_term", "JL09");
  L_Set(t, "liquidacion", "24");
  L_Set(t, "concertacion", "1");
  L_Set(t, "xdias", "60");
  L_Set(t, "dias", "360");
  L_Set(t, "referencia", "BANQUIL");
  L_Set(t, "numero_sucursal_postura", "26");
  L_Set(t, "numero_sucursal_postura_1", "54");
  L_Set(t, "precio", "5.21");
  L_Set(t, "numero_transado", "150.39");
  L_Set(t, "o_d", "C");
  L_Set(t, "entidad_publica_3c", "CE");
}

// InitMessage comes first, since the Fill methods only set fields of the message being composed.
// The final "A" has to follow both side fills, which leave "S" in flag_side_changed.
void CSkarn::DoSend() {
  InitMessage(L_TamvikType);
  FillCommonFields();
  FillBuyerFields();
  FillSellerFields();
  L_Set(L_TamvikType, "flag_side_changed", "A");
  SendMessage(L_TamvikType);
}

void CSkarn::SendTestMessage() {
  InitMessage(L_Orden_TransaccionType);
  FillBodyMsg();
  SendMessage(L_Orden_TransaccionType);
}

// Sends nothing when the record cannot be taken. It ends in SendMessage; the method that calls
// FinishMessageProcess is FlagMessage.
void CSkarn::DoFinishMessageProcess(char* type_name, unsigned int number) {
  if (TakeMessage(type_name, number) != 0) return;
  InitMessage(W(""));
  SendMessage(type_name);
}

// The clock is read once for both texts, so a call at midnight cannot pair the old date with the
// new hour. localtime_r fills the local struct and not the buffer shared by localtime's callers.
void CSkarn::GetCurrentDateTime(char* date, char* hour) {
  const time_t now = std::time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  // tm_year counts from 1900 and tm_mon from 0: 1 March 2026 is held as 126, 2, 1 and gives
  // "20260301".
  std::sprintf(date, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  std::sprintf(hour, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
}
