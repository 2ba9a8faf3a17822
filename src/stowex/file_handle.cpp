// CFile_d: the file handle of a record file. Unbuffered, so that every block
// reaches the file in one write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "stowex/stowex.h"

CFile_d::CFile_d() : fp(nullptr), Last_CFile_Header(&L_Null_CFile_Header), m_read_only(0) {
  m_name[0] = '\0';
}

CFile_d::~CFile_d() { close(); }

int CFile_d::attach(FILE* f, const char* name, int read_only) {
  if (f == nullptr) return 0;
  // Unbuffered: every block goes to the file in one write, so a killed
  // process never leaves half a block behind a whole one.
  std::setvbuf(f, nullptr, _IONBF, 0);
  fp = f;
  m_read_only = read_only;
  std::snprintf(m_name, sizeof m_name, "%s", name);
  return 1;
}

int CFile_d::open(const char* name) {
  // O_CREAT without O_TRUNC: a file that exists is never emptied here, even
  // when it merely could not be opened for reading and writing before.
  int fd = ::open(name, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return 0;
  FILE* f = fdopen(fd, "r+b");
  if (f == nullptr) {
    int e = errno;
    ::close(fd);
    errno = e;
    return 0;
  }
  return attach(f, name, 0);
}

int CFile_d::open_read_only(const char* name) { return attach(std::fopen(name, "rb"), name, 1); }

int CFile_d::open_new(const char* name) { return attach(std::fopen(name, "w+b"), name, 0); }

int CFile_d::close() {
  if (fp != nullptr) {
    std::fclose(fp);
    fp = nullptr;
  }
  return 1;
}

int CFile_d::seek(uint64_t offset) {
  if (fp == nullptr) return 1;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return fseeko(fp, static_cast<off_t>(offset), SEEK_SET);
}

size_t CFile_d::write(const void* data, size_t len) {
  if (fp == nullptr) return 0;
  if (m_read_only) {
    errno = EBADF;
    return 0;
  }
  return std::fwrite(data, 1, len, fp);
}

size_t CFile_d::read(void* buf, size_t len) {
  if (fp == nullptr) return 0;
  std::clearerr(fp);
  return std::fread(buf, 1, len, fp);
}

int CFile_d::flush() {
  if (fp == nullptr) return -1;
  return std::fflush(fp);
}

int CFile_d::sync() {
  if (fp == nullptr) return -1;
  if (std::fflush(fp) != 0) return -1;
  return fsync(fileno(fp));
}

int64_t CFile_d::size() {
  if (fp == nullptr) return -1;
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void CFile_d::set_name(const char* name) { std::snprintf(m_name, sizeof m_name, "%s", name); }

int CFile_d::unlink(const char* name) { return ::unlink(name); }

int CFile_d::rename(const char* from, const char* to) { return std::rename(from, to); }
