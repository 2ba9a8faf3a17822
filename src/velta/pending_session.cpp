// Placeholders, weak, for the session layer's entries the API calls, until
// that layer lands on this branch; each real definition replaces its
// placeholder and this file goes then. The data-server list follows its
// rule (kept once, at most 36, index files opened); the others do nothing.
#include <cstdio>
#include <cstring>

#include "log/log_index.h"
#include "velta/session_calls.h"

#define VELTA_PENDING __attribute__((weak))

VELTA_PENDING void ROWMILL_Init_Tables() {}

VELTA_PENDING void COMMON_Set_Code_Data_Servers_List(int count, char* codes) {
  for (int i = 0; i < count; i++) {
    const char* code = codes + 4 * i;
    const int n = glb_dss_counter.load();
    bool known = false;
    for (int d = 0; d < n; d++)
      if (std::memcmp(glb_dss[d], code, 4) == 0) known = true;
    if (known) continue;
    if (n >= VORN_MAX_DATA_SERVERS) {
      std::printf("Error: The limit of Data Servers has been exceeded\n");
      continue;
    }
    std::memcpy(glb_dss[n], code, 4);
    glb_dss_counter.store(n + 1);
    if (!LOG_DS_Files_Init(n)) glb_dss_counter.store(n);
  }
}

#define VELTA_PENDING_LOOKUP(name) \
  VELTA_PENDING void* name(CField*, int, int*, int) { return nullptr; }
VELTA_PENDING_LOOKUP(PREFIX_City_from_codigo_3c)
VELTA_PENDING_LOOKUP(PREFIX_Emisores_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_Institucion_from_codigo_institucion)
VELTA_PENDING_LOOKUP(PREFIX_Market_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_Money_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_Country_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_Primaryuser_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_Sucursal_from_codigo_sucursal)
VELTA_PENDING_LOOKUP(PREFIX_User_from_codigo_usuario)
VELTA_PENDING_LOOKUP(PREFIX_VoiceGroup_from_codigo_grupo)
VELTA_PENDING_LOOKUP(PREFIX_SuperGroup_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_InsPerm_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_Comitentes_from_identificacion_comprador)
VELTA_PENDING_LOOKUP(PREFIX_Fiduciarios_from_codigo_comprador)
VELTA_PENDING_LOOKUP(PREFIX_Fiduciarios_from_codigo_vendedor)
VELTA_PENDING_LOOKUP(PREFIX_Employee_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_Esquema_from_codigo)
VELTA_PENDING_LOOKUP(PREFIX_Comitentes_from_identificacion_vendedor)
VELTA_PENDING_LOOKUP(PREFIX_SubComitente_from_codigo_comitente)
VELTA_PENDING_LOOKUP(PREFIX_Comitente_from_id_comitente_propio)
VELTA_PENDING_LOOKUP(PREFIX_Comitente_from_identificacion_contraparte)
VELTA_PENDING_LOOKUP(PREFIX_Comitente_from_id_comitente_contraparte)
VELTA_PENDING_LOOKUP(PREFIX_Chat_from_tipo_receptores)
