// CPers_d: the block serializer that every block of a record file builds on:
// a 24-byte head and tagged items, with the item readers inline since they
// run for every item of every block read.
#ifndef VELTA_STOWEX_BLOCK_H
#define VELTA_STOWEX_BLOCK_H

#include <cstdint>
#include <cstring>

#include "common/bytes.h"
#include "stowex/byte_order.h"
#include "stowex/file_handle.h"
#include "stowex/format.h"

// Why the last Read_Data gave 0.
enum StowexReadFailure {
  STOWEX_READ_OK = 0,
  STOWEX_READ_PAST_END,  // the block starts at or past the end of the file
  STOWEX_READ_EMPTY,     // a head announcing no item bytes (a slot never written)
  STOWEX_READ_DAMAGED,   // anything else: truncated, oversized, malformed
};

class CPers_d {
 public:
  uint32_t data_length;
  uint32_t data_items;
  uint32_t data_extra[4];
  unsigned char data_buff[STOWEX_BUFFER_MAX_SIZE];
  // Items of the block being read, parsed where they were read (the file
  // handle's window, or the caller's bytes).
  const unsigned char* data_read;
  unsigned char* data_write;
  uint32_t data_read_len;
  uint32_t data_write_len;  // item bytes the block needs, even past data_buff
  uint32_t data_count;
  int m_big_to_lit_conv;
  uint64_t new_position;
  CFile_d* cf_p;
  // Largest block (head included) that may stand at new_position; 0: no limit
  // beyond the 3300 item bytes. Set by the slot's owner before a read.
  uint32_t m_read_limit;
  StowexReadFailure m_read_failure;
  const char* m_read_reason;

  explicit CPers_d(CFile_d* handle);
  virtual ~CPers_d();
  virtual void Set_Position(uint64_t offset);
  virtual int Serialize() = 0;
  virtual void Print_Data() = 0;
  virtual int Unserialize();
  virtual int Unserialize_Content(unsigned code);

  int Set_Data(unsigned code, const void* datap, unsigned size);
  int Set_Int(unsigned code, const int* p);
  int Set_UInt(unsigned code, const unsigned* p);
  int Set_Calc(unsigned code, const void* p);

  // Serializes the block; 0 when the file did not take all of it, else its
  // total size. With a max_write_len that it exceeds, writes nothing and
  // answers the size it needs.
  uint32_t Write_Data(uint32_t max_write_len);
  // Serializes the block into data_buff without writing it; answers the item
  // bytes it needs (counted even past data_buff).
  uint32_t Measure();
  int Read_Data();
  // Takes a block from the got bytes at raw (what was read at its place).
  int Parse_Block(const unsigned char* raw, size_t got);

  unsigned Get_Next_Code();
  // Copies the current item into datap, which holds size bytes: at most size
  // bytes are written, a shorter item leaves the rest zero. 0 when the item
  // runs past the block (the block is then damaged).
  int Get_Data(void* datap, unsigned size, int Big_To_Lit_Conv);
  // Takes the current item as a 4-byte integer (see Get_Data).
  int Get_U32(uint32_t* value, int Big_To_Lit_Conv);
  // Length field of the current item, without taking it; 0 when absent.
  int Peek_Length(uint32_t* len);
  // Passes over the current item by its length.
  int Skip_Item();

  void Use_Big_End() { m_big_to_lit_conv = 1; }
  void Not_Use_Big_End() { m_big_to_lit_conv = 0; }
  int Get_Big_End() const { return m_big_to_lit_conv ? 1 : 0; }

 protected:
  void Fail_Read(StowexReadFailure why, const char* reason);
  int m_damaged;
};

inline unsigned CPers_d::Get_Next_Code() {
  if (data_count >= data_items) return 0;
  if (data_length - data_read_len < 4) return 0;
  unsigned code = get_le32(data_read);
  data_read += 4;
  data_read_len += 4;
  data_count++;
  return code;
}

inline int CPers_d::Peek_Length(uint32_t* len) {
  if (data_length - data_read_len < 4) {
    m_damaged = 1;
    return 0;
  }
  *len = get_le32(data_read);
  return 1;
}

inline int CPers_d::Get_Data(void* datap, unsigned size, int Big_To_Lit_Conv) {
  uint32_t n;
  if (!Peek_Length(&n)) return 0;
  uint32_t room = data_length - data_read_len - 4;
  if (n > STOWEX_BUFFER_MAX_SIZE || n > room) {
    m_damaged = 1;
    return 0;
  }
  unsigned char* dst = static_cast<unsigned char*>(datap);
  uint32_t take = n < size ? n : size;
  if (n != size && size > 0) std::memset(dst, 0, size);
  if (take > 0) std::memcpy(dst, data_read + 4, take);
  if (m_big_to_lit_conv && Big_To_Lit_Conv == INT_DATA && size >= 4) stowex_reverse4(dst);
  data_read += 4 + n;
  data_read_len += 4 + n;
  return 1;
}

inline int CPers_d::Get_U32(uint32_t* value, int Big_To_Lit_Conv) {
  unsigned char b[4];
  if (data_length - data_read_len >= 8 && get_le32(data_read) == 4) {
    // The usual 4-byte item, taken at once.
    std::memcpy(b, data_read + 4, 4);
    if (m_big_to_lit_conv && Big_To_Lit_Conv == INT_DATA) stowex_reverse4(b);
    data_read += 8;
    data_read_len += 8;
  } else if (!Get_Data(b, 4, Big_To_Lit_Conv)) {
    return 0;
  }
  *value = get_le32(b);
  return 1;
}

#endif
