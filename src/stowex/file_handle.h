// CFile_d: the file handle of a record file: positioned writes, a read-ahead
// window, and the read-only mode of an export.
#ifndef VELTA_STOWEX_FILE_HANDLE_H
#define VELTA_STOWEX_FILE_HANDLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

// Longest file name a record file takes.
#define PERS_MAX_FILENAME 100

class CFile_Header;

class CFile_d {
 public:
  FILE* fp;
  std::mutex m_lock;  // kept for the layout; one thread uses a handle
  CFile_Header* Last_CFile_Header;

  CFile_d();
  ~CFile_d();
  CFile_d(const CFile_d&) = delete;
  CFile_d& operator=(const CFile_d&) = delete;

  // Existing file for reading and writing, else a new one; never truncates.
  int open(const char* name);
  // Existing file, reading only: every write through the handle is refused.
  int open_read_only(const char* name);
  // A fresh, empty file (truncating any file of that name): the temporary
  // file of a rewrite.
  int open_new(const char* name);
  int close();
  // seek, then read or write from that place; every transfer is one
  // positioned system call.
  int seek(uint64_t offset);
  // Bytes transferred; a short count is a failure to the callers.
  size_t write(const void* data, size_t len);
  size_t read(void* buf, size_t len);
  // One write of len bytes at offset; drops the read-ahead window.
  size_t write_at(uint64_t offset, const void* data, size_t len);
  // The bytes at [offset, offset + len) through the read-ahead window, which
  // is filled from offset when they are not all in it: a pointer to *got of
  // them (fewer at the end of the file; none past it). The pointer holds
  // until the next call on the handle. *failed is set on a read error.
  const unsigned char* view(uint64_t offset, size_t len, size_t* got, int* failed);
  int flush();
  // Flush and push the file's bytes to the disk; 0 on success.
  int sync();
  // Current length of the file (known at open, followed through every
  // write), -1 without a stream.
  int64_t size();
  int is_read_only() const { return m_read_only; }
  const char* name() const { return m_name; }
  void set_name(const char* name);
  int unlink(const char* name);
  int rename(const char* from, const char* to);

 private:
  int attach(FILE* f, const char* name, int read_only);
  void drop_window() { m_window_len = 0; }
  int m_read_only;
  char m_name[PERS_MAX_FILENAME + 8];
  uint64_t m_pos;
  int64_t m_size;
  // Read-ahead window: m_window_len bytes of the file from m_window_off. It
  // grows from 4 KiB to 64 KiB while reads go on past its end, and is
  // dropped, and starts small again, at every write.
  unsigned char* m_window;
  uint64_t m_window_off;
  size_t m_window_len;
  size_t m_window_asked;
  size_t m_window_fill;
};

#endif
