// What the client API calls in the session layer: the common protocol state,
// the send routine, the table kinds, the data-server list, the global-table
// subscriptions and the reference lookups.
#ifndef VELTA_VELTA_SESSION_CALLS_H
#define VELTA_VELTA_SESSION_CALLS_H

// Only pointers to these types appear below, so a caller that builds or reads one needs its full
// definition from elsewhere.
class CField;
class CMessage;
class CDestinationsList;

void ROWMILL_Init_Tables();
int COMMON_Init();
// The codes are packed four bytes each with no terminator: a count of 2 reads bytes 0 to 3, then 4
// to 7. The weak definition skips codes already listed and takes a new one back off the list when
// its index files cannot be opened.
void COMMON_Set_Code_Data_Servers_List(int count, char* codes);
void COMMON_Global_Codes_Clean();
void COMMON_Global_Codes_Add(int kind, int code);
// L_send_off_line passes a message that lives on its own stack, so the pointer must not be used
// once this call has returned.
void COMMON_Put_Message_In_Send_Queue(CMessage* message, int unused1, CDestinationsList* list,
                                      int unused2, const char* unused3);

// One signature for every lookup. The weak definitions return null without writing status, so a
// caller cannot count on it being set.
#define VELTA_REFERENCE_LOOKUP(name) void* name(CField* field, int element, int* status, int report)
VELTA_REFERENCE_LOOKUP(PREFIX_City_from_codigo_3c);
VELTA_REFERENCE_LOOKUP(PREFIX_Emisores_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_Institucion_from_codigo_institucion);
VELTA_REFERENCE_LOOKUP(PREFIX_Market_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_Money_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_Country_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_Primaryuser_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_Sucursal_from_codigo_sucursal);
VELTA_REFERENCE_LOOKUP(PREFIX_User_from_codigo_usuario);
VELTA_REFERENCE_LOOKUP(PREFIX_VoiceGroup_from_codigo_grupo);
VELTA_REFERENCE_LOOKUP(PREFIX_SuperGroup_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_InsPerm_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_Comitentes_from_identificacion_comprador);
VELTA_REFERENCE_LOOKUP(PREFIX_Fiduciarios_from_codigo_comprador);
VELTA_REFERENCE_LOOKUP(PREFIX_Fiduciarios_from_codigo_vendedor);
VELTA_REFERENCE_LOOKUP(PREFIX_Employee_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_Esquema_from_codigo);
VELTA_REFERENCE_LOOKUP(PREFIX_Comitentes_from_identificacion_vendedor);
VELTA_REFERENCE_LOOKUP(PREFIX_SubComitente_from_codigo_comitente);
VELTA_REFERENCE_LOOKUP(PREFIX_Comitente_from_id_comitente_propio);
VELTA_REFERENCE_LOOKUP(PREFIX_Comitente_from_identificacion_contraparte);
VELTA_REFERENCE_LOOKUP(PREFIX_Comitente_from_id_comitente_contraparte);
VELTA_REFERENCE_LOOKUP(PREFIX_Chat_from_tipo_receptores);

#endif
