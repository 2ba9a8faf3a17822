// Message codes of the trade, report and confirmation classes. The catalogue's
// code header defines the same macros with the same values; these stand in
// until it is part of every build.
#ifndef VELTA_MESSAGE_RECS_CODES_H
#define VELTA_MESSAGE_RECS_CODES_H

#ifndef MSS_PRCMNT_TRANS_HOY
#define MSS_PRCMNT_TRANS_HOY 87
#endif
#ifndef MSS_TRANS_MONEDA
#define MSS_TRANS_MONEDA 112
#endif
#ifndef MSS_PRCMNT_TRANS_RENTA_FIJA
#define MSS_PRCMNT_TRANS_RENTA_FIJA 132
#endif
#ifndef MSS_TAMVIK
#define MSS_TAMVIK 133
#endif
#ifndef MSS_TAMVIKWH
#define MSS_TAMVIKWH 134
#endif
#ifndef MSS_PAY_INSTRUCTION
#define MSS_PAY_INSTRUCTION 153
#endif
#ifndef MSS_PRCMNT_HORA_HOY
#define MSS_PRCMNT_HORA_HOY 176
#endif
#ifndef MSS_PRCMNT_HORA_PLAZO_HOY
#define MSS_PRCMNT_HORA_PLAZO_HOY 177
#endif
#ifndef MSS_AVGPURCHASEPRICE
#define MSS_AVGPURCHASEPRICE 291
#endif
#ifndef MSS_PRCMNT_HORA_AM_PM_HOY
#define MSS_PRCMNT_HORA_AM_PM_HOY 300
#endif

#endif
