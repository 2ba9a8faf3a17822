// The common send routine: every message the library sends to the data server
// passes through COMMON_Put_Message_In_Send_Queue, which decides by code
// whether it goes out, stamps the head template into it, numbers outgoing
// trade confirmations, picks the destinations, wraps it in the routed header,
// logs it and queues it for the send thread.
#ifndef VELTA_SESSION_COMMON_SEND_H
#define VELTA_SESSION_COMMON_SEND_H

#include <mutex>

#include "message/message.h"
#include "transport/routix.h"

#define DEFAULT_SEND_PRIORITY 60

// Head template: the first 80 bytes travel as the head of every outgoing
// message of the message form. Written under the send lock only (and by
// COMMON_Init before the threads start).
extern CABEZA_DFN glb_cabeza_dfn;

// The connected data server: points at its 4-character code in glb_dss (the
// last two characters are the code the head carries), or null. Set by the
// receive dispatcher when the connection opens; read by the send routine and
// the log requests.
extern const char* glb_ds_dest;
// The connection opened to the data server whose 4-character code this is
// (null: none): points glb_ds_dest at it and makes it the only destination of
// glb_ds_dest_list, under the send lock, so that no header is being built
// from the list meanwhile.
void COMMON_Set_Current_DS(const char* code);

// Lock order: the send lock comes after the API's master mutex and
// mutex_lock and before DCON_lock and the queues' locks; only the queue and
// log locks are taken inside it. A report raised under it reaches the host
// after its release.
extern std::mutex glb_send_lock;

// Sets the decimal precision (16.8), rebuilds the head template from the
// identity globals and restarts the trade-confirmation numbering; 1.
int COMMON_Init();

// Sends one message (see the file comment). The second, fourth and fifth
// arguments are accepted and not used; list is used only for orders, whose
// list is emptied afterwards.
void COMMON_Put_Message_In_Send_Queue(CMessage* msg, int unused_kind, CDestinationsList* list,
                                      int unused_flag, const char* unused_text);

// 1 when the routine sends messages of the code, 0 when it drops them.
int COMMON_Is_Sent_Code(int code);

// Blanks the 16-byte password of a login (code 201) in a copy meant for the
// activity log. routed 1: data is a routed packet, whose body starts past its
// destination blocks; routed 0: data is the bare message. Answers 1 when the
// password lay whole within len and was blanked, 0 when the copy is no login
// or too short to hold it (nothing changed).
int COMMON_Blank_Login_Password(char* data, int len, int routed);

#endif
