// The client API object a host derives from. So far only what the layers below
// need: the constructor registers the delivery of the common report (to
// OnError, through Cur_Vorn) and restarts the clock offset and the daily
// numbering of trade confirmations.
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

  void CallReportError(int error_code, const char* error_text, int next_action,
                       int next_action_data);
};

// Defined by the host program, set by the CVelta constructor.
extern CVelta* Cur_Vorn;

#endif
