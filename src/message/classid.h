// Class ids and message codes: the two vocabularies of the message catalogue.
// A class id indexes the per-class slot maps, so every id stays below
// MAX_MESSAGES_TYPES; ids without a class are reserved for kinds of the
// network that this system carries no class for.
#ifndef VELTA_MESSAGE_CLASSID_H
#define VELTA_MESSAGE_CLASSID_H

// The class ids and forms are the message object's; this header adds the
// message codes.
#include "message/msg_classes.h"

// Message codes: three ASCII digits at buffer bytes 0 to 2. Two pairs share a
// value (113, 996); every global-table record carries MSS_TABLA_GLOBAL.
#define MSS_CUPOL 50
#define MSS_CUPOXPL 54
#define MSS_NAMECHECK 65
#define MSS_PRCMNT_TRANS_HOY 87
#define MSS_HANDOVER 103
#define MSS_TRADENEGOTIATION 108
#define MSS_TEXTTRADENEGOTIATION 109
#define MSS_ORDEN 111
#define MSS_TRANS_MONEDA 112
#define MSS_ORDEN_RFQ 113
#define MSS_TABLA_MONEDA_DIRECTO 113
#define MSS_LOG_ORDER_TABLE 114
#define MSS_FINALPENDING 116
#define MSS_ORDEN_3 119
#define MSS_ORDEN_2 121
#define MSS_PENDIENTE_COBRANZA 126
#define MSS_PRCMNT_TRANS_RENTA_FIJA 132
#define MSS_TAMVIK 133
#define MSS_TAMVIKWH 134
#define MSS_DELDEFERRED 136
#define MSS_ONECFGCREDIT 144
#define MSS_ONEPLCCREDIT 145
#define MSS_CUPOG 146
#define MSS_CONFIGCREDIT 148
#define MSS_POLITICCREDIT 149
#define MSS_LIMITE_INSTITUCION 150
#define MSS_FACTRIESGO 151
#define MSG_NMCHKPLZ 152
#define MSS_PAY_INSTRUCTION 153
#define MSS_COMMANDHISTORY 159
#define MSS_CREDITADM 167
#define MSS_PRCMNT_HORA_HOY 176
#define MSS_PRCMNT_HORA_PLAZO_HOY 177
#define MSS_INGRESO_EQUIPO 201
#define MSS_RETIROEQUIPO 202
#define MSS_PEDIDO_LOG 203
#define MSS_INICIO_LOG 204
#define MSS_FIN_LOG 205
#define MSS_PEDIR_TABLAS 213
#define MSS_FIN_PEDIR_TABLAS 214
#define MSS_BRIDGE 225
#define MSS_SPOT 226
#define MSS_RONDA 227
#define MSS_PEDIDO_SIGUIENTE_LOG 252
#define MSS_VERSION_CONTROL 253
#define MSS_BRENK 256
#define MSS_VOICETERM 262
#define MSS_AVGPURCHASEPRICE 291
#define MSS_PRCMNT_HORA_AM_PM_HOY 300
#define MSS_FIXPRICE 306
#define MSS_RFQSTATUS_UPDATE 308
#define MSS_CHAT 575
#define MSS_LISTA_DATAMANAGERS 865
#define MSS_TIME_CHECK 869
#define MSS_END_TRANSACTION 879
#define MSS_TABLA_GLOBAL 888
#define MSS_CMDBRIDGE 992
#define MSS_ALLCRPOLINOTIFICATION 993
#define MSS_PINSZEL 994
#define MSS_RBRIDGE 995
#define MSS_PENDING_CONFIRMATION 996
#define MSS_VRTRESPONSE 996

#endif
