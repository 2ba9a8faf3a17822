// The two ways COMMON_Get_Crc32 computes its register, exposed so that tests
// and benchmarks can hold each against a reference on any machine.
#ifndef VELTA_COMMON_CRC32_H
#define VELTA_COMMON_CRC32_H

#include <cstddef>
#include <cstdint>

// Table-driven, eight bytes a step: the same register update as one table
// look-up per byte.
uint32_t COMMON_Crc32_Table(uint32_t crc, const unsigned char* p, size_t n);
// Carry-less multiply folding; call only when COMMON_Crc32_Has_Clmul().
uint32_t COMMON_Crc32_Clmul(uint32_t crc, const unsigned char* p, size_t n);
// The processor offers carry-less multiplication (checked once, at run time).
bool COMMON_Crc32_Has_Clmul();

#endif
