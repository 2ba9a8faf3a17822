// Reference lookups: a field that refers to a record of a reference table
// (an institution code to the institution, a principal's identification to
// the principal) is resolved by the lookup registered for its reference id;
// the lookup finds the record and returns it, or an empty record of the
// class (never filled), so that reading through a reference that finds
// nothing yields empty values.
//
// Keys are built per thread (one key object per class and thread), so two
// lookups never share a key. The reference tables they read are written by
// the receive dispatcher; callers keep lookups apart from those writes
// (mutex_lock).
#ifndef VELTA_SESSION_PREFIX_H
#define VELTA_SESSION_PREFIX_H

#include "field/field.h"

#define PREFIX_NUM_LOOKUPS 23
#define PREFIX_CHAT_STATUS 2
#define PREFIX_NOT_FOUND_TEXT \
  "Referenced Field was not found while searching Global Table. Field Id: (%d). Field Name: (%s)"

// Registers the 23 lookups with the field layer under reference ids 1 to 23.
void PREFIX_Register_Lookups();

// The common not-found step: one line to the activity log when the field is
// not empty and report is not 0.
void PREFIX_Check_Referenced_Field(CField* field, int* status, int report);

void* PREFIX_City_from_codigo_3c(CField* field, int index, int* status, int report);
void* PREFIX_Emisores_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_Institucion_from_codigo_institucion(CField* field, int index, int* status, int report);
void* PREFIX_Market_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_Money_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_Country_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_Primaryuser_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_Sucursal_from_codigo_sucursal(CField* field, int index, int* status, int report);
void* PREFIX_User_from_codigo_usuario(CField* field, int index, int* status, int report);
void* PREFIX_VoiceGroup_from_codigo_grupo(CField* field, int index, int* status, int report);
void* PREFIX_SuperGroup_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_InsPerm_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_Comitentes_from_identificacion_comprador(CField* field, int index, int* status, int report);
void* PREFIX_Fiduciarios_from_codigo_comprador(CField* field, int index, int* status, int report);
void* PREFIX_Fiduciarios_from_codigo_vendedor(CField* field, int index, int* status, int report);
void* PREFIX_Employee_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_Esquema_from_codigo(CField* field, int index, int* status, int report);
void* PREFIX_Comitentes_from_identificacion_vendedor(CField* field, int index, int* status, int report);
void* PREFIX_SubComitente_from_codigo_comitente(CField* field, int index, int* status, int report);
void* PREFIX_Comitente_from_id_comitente_propio(CField* field, int index, int* status, int report);
void* PREFIX_Comitente_from_identificacion_contraparte(CField* field, int index, int* status, int report);
void* PREFIX_Comitente_from_id_comitente_contraparte(CField* field, int index, int* status, int report);
void* PREFIX_Chat_from_tipo_receptores(CField* field, int index, int* status, int report);

#endif
