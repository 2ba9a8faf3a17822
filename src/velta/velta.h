// The client API object a host derives from. So far only what the layers below
// need: the constructor registers the delivery of the common report (to
// OnError, through Cur_Vorn), the host's connection callback for the session
// protocol and the 23 reference lookups with the field layer, and restarts
// the clock offset and the daily numbering of trade confirmations.
#ifndef VELTA_VELTA_VELTA_H
#define VELTA_VELTA_VELTA_H

class CVelta {
 public:
  CVelta();
  virtual ~CVelta();
  CVelta(const CVelta&) = delete;
  CVelta& operator=(const CVelta&) = delete;

  virtual void OnError(int error_code, const char* error_text, int next_action,
                       int next_action_data);

  // result 0: the session is ready; non-zero: the login was rejected.
  virtual void OnConnection(int result);

  void CallReportError(int error_code, const char* error_text, int next_action,
                       int next_action_data);
  void CallOnConnection(int result);
};

// Defined by the host program, set by the CVelta constructor.
extern CVelta* Cur_Vorn;

#endif
