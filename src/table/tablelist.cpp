/*
 * Holds table numbers in insertion order, with one cursor for walking them, and writes them out as
 * bytes. The count alone marks which array entries are live, so clearing leaves the array as it
 * is. Because the cursor is part of the list, nested walks over one list disturb each other.
 */
#include "table/tablelist.h"

#include "common/bytes.h"

CTableList::CTableList()
    : m_max_tables(3), m_cur_table(-1), m_tables(3), m_num_tables(0), m_restricted_dest(0) {}

CTableList::CTableList(int unic_table)
    : m_max_tables(2), m_cur_table(-1), m_tables(2), m_num_tables(0), m_restricted_dest(0) {
  Add_Table(unic_table);
}

void CTableList::Add_Table(int new_table) {
  m_tables[m_num_tables] = new_table;
  m_num_tables++;
  // Growing after the append keeps a slot free: with room for 3, the third number raises it to 6.
  if (m_num_tables >= m_max_tables) {
    m_max_tables *= 2;
    m_tables.Set_New_Limit(m_max_tables);
  }
}

void CTableList::Clean_Tables() {
  m_num_tables = 0;
  m_restricted_dest = 0;
}

// A stored 0 reads as the end of the walk.
int CTableList::First_Table() {
  m_cur_table = 0;
  return m_num_tables > 0 ? m_tables[0] : 0;
}

int CTableList::Next_Table() {
  // The cursor stops one past the last entry, so repeated calls at the end
  // keep answering 0 without running the cursor on.
  if (m_cur_table < m_num_tables) m_cur_table++;
  return m_cur_table >= 0 && m_cur_table < m_num_tables ? m_tables[m_cur_table] : 0;
}

CTableList& CTableList::operator=(const CTableList& X) {
  if (this == &X) return *this;
  m_max_tables = X.m_max_tables;
  m_num_tables = X.m_num_tables;
  m_cur_table = X.m_cur_table;
  m_restricted_dest = X.m_restricted_dest;
  m_tables = X.m_tables;
  return *this;
}

int CTableList::Copy_Tables(void* ptr, int max_length) const {
  int len = m_num_tables * 4;
  if (len > max_length) len = max_length;
  if (len <= 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(ptr);
  for (int i = 0; i * 4 < len; i++) {
    unsigned char word[4];
    put_le32(word, static_cast<uint32_t>(m_tables[i]));
    // The last number may be cut: two numbers with max_length 6 give 4 bytes, then the low 2.
    int n = len - i * 4 < 4 ? len - i * 4 : 4;
    std::memcpy(out + i * 4, word, static_cast<size_t>(n));
  }
  return len;
}
