// Heap a record holds once a host has read every field of it, measured with
// the allocator's own count of bytes in use.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "field/class_fields.h"
#include "message/catalogue.h"
#include "message/message.h"
#include "message/msg_build.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

size_t Heap_In_Use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Reads every field the class lays out: the head's by name (those the class
// names), then every row of the class's list by id (value and text) and, for
// the named ones, by name; returns how many fields were read.
int Read_Everything(CMessage& m, const FIELD_CLASS_LAYOUT& rows) {
  int read = 0;
  char text[4096];
  for (int id = CODIGO_PRIMARYUSER; id <= RELLENO_2_CABEZA; id++) {
    CField* f = m.Find_Field(MSG_Head_Field_Name(id));
    if (f == nullptr) continue;
    (void)static_cast<int>(*f);
    read++;
  }
  for (int i = 0; i < rows.num_rows; i++) {
    const FIELD_CLASS_ROW& r = rows.rows[i];
    if (r.create == FLD_CREATE_NONE) continue;
    CField& f = m[r.field_id];
    (void)static_cast<int>(f);
    f.GetStr(text, 0, static_cast<int>(sizeof text) - 1);
    if (r.name) {
      CField* by_name = m.Find_Field(r.name);
      if (by_name) (void)static_cast<int>(*by_name);
    }
    read++;
  }
  return read;
}

// Every catalogue class whose buffer is at least 1 KiB: below that the fixed
// part of the object (the decoded-value flags alone take 1200 bytes) is
// larger than the buffer whatever is read. Records are built and read on a
// thread of their own, so that all the heap gains is charged to them, memory
// the thread keeps for later fields included; per record is the mean over a
// few records, as a table holds many.
TEST(MessageMemory, EveryFieldReadHoldsAtMostFourTimesTheBuffer) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  mallopt(M_ARENA_MAX, 1);  // the count covers one arena: let threads share it
#endif
  const int kRecords = 32;
  int classes = 0;
  int most_read = 0;
  for (int c = 0; c < glb_msg_catalogue_size; c++) {
    const MSG_CATALOGUE_ENTRY& e = glb_msg_catalogue[c];
    const int buffer = e.body_len + MSG_NUMBER_FIELD_SIZE + MESSAGE_EXTRA_ALLOCATED_SIZE;
    if (buffer < 1024) continue;
    const FIELD_CLASS_LAYOUT* rows = FIELD_Find_Class_Layout(e.class_name);
    if (rows == nullptr) continue;
    delete MSG_Create_By_Name(e.class_name, nullptr);  // the class settled
    size_t built = 0, all = 0, again = 0;
    int read = 0;
    bool made = true;
    std::thread([&] {
      std::vector<CMessage*> recs(kRecords);
      size_t before = Heap_In_Use();
      for (CMessage*& m : recs) {
        m = MSG_Create_By_Name(e.class_name, nullptr);
        made = made && m != nullptr;
      }
      if (!made) return;
      built = (Heap_In_Use() - before) / kRecords;
      for (CMessage* m : recs) read = Read_Everything(*m, *rows);
      all = (Heap_In_Use() - before) / kRecords;
      // Reading again, in full, holds no more: memory is bounded by the
      // class, not by how much a host reads.
      for (int round = 0; round < 3; round++)
        for (CMessage* m : recs) Read_Everything(*m, *rows);
      again = (Heap_In_Use() - before) / kRecords;
      for (CMessage* m : recs) delete m;
    }).join();
    ASSERT_TRUE(made) << e.class_name;
    if (std::getenv("VELTA_SHOW_MEMORY"))
      std::printf("%s buffer %d built %zu every field %zu\n", e.class_name, buffer, built, all);
    EXPECT_GT(read, 0) << e.class_name;
    most_read = read > most_read ? read : most_read;
    EXPECT_GE(all, built) << e.class_name;
    EXPECT_LE(all, static_cast<size_t>(4 * buffer)) << e.class_name << " built " << built;
    EXPECT_LE(again, all + 64) << e.class_name;
    classes++;
  }
  EXPECT_GE(classes, 5);
  EXPECT_GT(most_read, 300);  // the order message: head, record and the rest
}

}  // namespace
