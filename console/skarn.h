// The console's API object: a CVelta whose callbacks print what the library
// reports to standard output and to the text log "vorn_c_log", with the test
// messages the console's menu composes.
#ifndef VELTA_CONSOLE_SKARN_H
#define VELTA_CONSOLE_SKARN_H

#include "velta/velta.h"

class CSkarn : public CVelta {
 public:
  ~CSkarn() override;

  void OnMessageReceived(char* type_name, unsigned int record_number) override;
  void OnConnection(int result) override;
  void OnDisconnection(int state, const char* reason) override;
  void OnError(int error_code, char* error_text, int next_action, int next_action_data) override;
  void OnStatusChanged(int status, char* text) override;

  // Inverts the display of received messages and returns the new value.
  int Set_Verbose_Mode();
  int Verbouse_Mode();

  // Prints a received record field by field.
  void DisplayMessageContent(char* type_name, unsigned int number);
  // Marks a received record processed.
  void FlagMessage(char* type_name, unsigned int number);

  // Test values of the composed "Tamvik" and "Orden_Transaccion" messages.
  void FillBuyerFields();
  void FillSellerFields();
  void FillCommonFields();
  void FillBodyMsg();

  // Test senders no menu entry reaches.
  void DoSend();
  void SendTestMessage();
  void DoFinishMessageProcess(char* type_name, unsigned int number);

  // Local date "YYYYMMDD" and time "HHMMSS" (9 and 7 bytes with terminators).
  void GetCurrentDateTime(char* date, char* time);
};

extern CSkarn Skarn_Obj;

// Type names of the test messages.
extern char L_TamvikType[];             // "Tamvik" (133)
extern char L_TamvikWhType[];           // "TamvikWh" (134)
extern char L_Orden_TransaccionType[];  // "Orden_Transaccion" (111)

#endif
