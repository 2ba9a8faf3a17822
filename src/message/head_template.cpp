// The head template: its packed layout pinned, its integers little-endian.
#include <cstddef>

#include "common/bytes.h"
#include "message/message.h"

// These checks stop the build if a member is added, resized or reordered, because code that reads
// the head by position would then hit other bytes. One extra byte before hora, for instance, would
// move it from 23 to 24.
static_assert(sizeof(CABEZA_DFN) == 82, "head template is 82 bytes");
static_assert(offsetof(CABEZA_DFN, codigo_primaryuser) == 0, "");
static_assert(offsetof(CABEZA_DFN, bandera_mensaje_persistente) == 4, "");
static_assert(offsetof(CABEZA_DFN, no_guardar_log_destinatarios) == 5, "");
static_assert(offsetof(CABEZA_DFN, guardar_log_remitente) == 6, "");
static_assert(offsetof(CABEZA_DFN, marca_procesado) == 7, "");
static_assert(offsetof(CABEZA_DFN, codigo_dataserver) == 8, "");
// Offset 10 is not a multiple of four, so natural alignment of a four-byte integer would not put
// it here; the layout depends on packing.
static_assert(offsetof(CABEZA_DFN, numero_remitente) == 10, "");
static_assert(offsetof(CABEZA_DFN, numero_dataserver) == 14, "");
static_assert(offsetof(CABEZA_DFN, log) == 18, "");
static_assert(offsetof(CABEZA_DFN, usuario) == 19, "");
static_assert(offsetof(CABEZA_DFN, hora) == 23, "");
static_assert(offsetof(CABEZA_DFN, fecha) == 29, "");
static_assert(offsetof(CABEZA_DFN, milisegundo) == 38, "");
static_assert(offsetof(CABEZA_DFN, bandera_destinatarios) == 42, "");
static_assert(offsetof(CABEZA_DFN, bandera_tipo_horas) == 43, "");
static_assert(offsetof(CABEZA_DFN, hora_local_remitente) == 44, "");
static_assert(offsetof(CABEZA_DFN, relleno_1_cabeza) == 50, "");
static_assert(offsetof(CABEZA_DFN, sucursal) == 52, "");
static_assert(offsetof(CABEZA_DFN, bandera_institucion_especial_remitente) == 60, "");
static_assert(offsetof(CABEZA_DFN, funcion_institucion_remitente) == 61, "");
static_assert(offsetof(CABEZA_DFN, diezmilesima_local_remitente) == 76, "");
// The filler starts at 80 and the template ends at 82, leaving two bytes.
static_assert(offsetof(CABEZA_DFN, relleno_2_cabeza) == 80, "");

// Takes an untyped pointer because a packed member may be unaligned. The four bytes 01 02 00 00
// read as 513.
uint32_t CABEZA_Get_Le32(const void* member) { return get_le32(member); }

// Writes four bytes, so the member must be at least that wide.
void CABEZA_Put_Le32(void* member, uint32_t value) { put_le32(member, value); }
