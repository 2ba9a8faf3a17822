// Packet statuses: the code that travels with every packet-queue record and
// says what it carries (a message to send, a connection event, a log record,
// the order to stop).
#ifndef VELTA_TRANSPORT_TCPSTATUS_H
#define VELTA_TRANSPORT_TCPSTATUS_H

#define TCP_NO_ERROR 0
#define TCP_ERROR_MSG_TOO_LONG 1
#define TCP_ERROR_DRIVER_INIT 2
#define TCP_ERROR_BAD_N_CONN 3
#define TCP_ERROR_CANT_TCP_INIT 4
#define TCP_ERROR_CANT_QVCP_INIT 5
#define TCP_ERROR_CANT_OPEN_CONN 6
#define TCP_ERROR_CANT_CONNECT 7
#define TCP_ERROR_NOT_CONNECTION 8
#define TCP_ERROR_NO_READY_FOR_SEND 9
#define TCP_ERROR_CONN_EXIST 10
#define TCP_ERROR_NON_LOCAL_EQUIP 11
#define TCP_ERROR_CANT_CONECT_SAME 12
#define TCP_ERROR_INTERFACE_NUM 13
#define TCP_ERROR_NO_RECVED 14
#define TCP_ERROR_CLOSE_REMOTE 15
#define TCP_ERROR_CLOSE_LOCAL 16
#define TCP_ERROR_EXTRA_TIME 17
#define TCP_ERROR_OUT_EXTRA_TIME 18
#define TCP_ERROR_RECEIVE 19
#define TCP_STATUS_CLOSED_CONNECTION 20
#define TCP_STATUS_OPEN_CONNECTION 21
#define TCP_STATUS_PACKET_RECEIVED 22
#define TCP_STATUS_SEND_ERROR 23
#define TCP_STATUS_EVENT_BRIDGE 24
#define TCP_STATUS_TEST_RECEIVED 25
#define TCP_STATUS_FREE_PACKET_RECEIVED 26
#define TCP_SHUTTING_DOWN 27
#define TCP_CHANGE_REOPEN_LOG_FILE 28
#define TCP_TICKING_MESSAGE 29
// 30 and 31 carry two meanings each: one on the receive queue, one on the log
// queue (30) or never posted (31).
#define TCP_ERROR_EXTRA_TIME_SEND 30
#define TCP_STATUS_LOG_PACKET 30
#define TCP_ERROR_OUT_EXTRA_TIME_SEND 31
#define TCP_CHECK_LOG_AFTER_CONN 31
#define TCP_STATUS_LOG_SENT_PACKET 32
#define TCP_FORCE_FILE_FLUSH 33
#define TCP_STATUS_LOG_TEXT 34
// 35 to 39 belong to a connection to another service that this system never
// opens; they are reserved and have no names here.
#define PRIMARY_TABLES_RECEIVED 140
// Posted by the connection thread: the range message awaited after an
// accepted login (DCON_Set_Range_Due) did not come in time.
#define RANGE_NOT_RECEIVED 141
#define TCP_BAD_DATA_RECEIVED 5000
#define TCP_SEND_BUFFER_OVERFLOW 5001
#define TCP_BAD_PKT_LEN_RECEIVED 5002
#define TCP_BAD_CRYPTED_DATA_RECEIVED 5003
#define TCP_CLOSE_LOG 5010

#endif
