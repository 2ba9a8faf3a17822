// CFile_d: the file handle of a record file. Every block goes to the file in
// one positioned write; reads go through a read-ahead window, so that a walk
// takes a system call per window rather than two per record.
#include "stowex/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "stowex/file_header.h"

namespace {

const size_t kWindowMin = 4096;
const size_t kWindowMax = 65536;

}  // namespace

CFile_d::CFile_d()
    : fp(nullptr),
      Last_CFile_Header(&L_Null_CFile_Header),
      m_read_only(0),
      m_pos(0),
      m_size(-1),
      m_window(nullptr),
      m_window_off(0),
      m_window_len(0),
      m_window_asked(0),
      m_window_fill(kWindowMin) {
  m_name[0] = '\0';
}

CFile_d::~CFile_d() {
  close();
  delete[] m_window;
}

int CFile_d::attach(FILE* f, const char* name, int read_only) {
  if (f == nullptr) return 0;
  // No stdio buffer: all transfers are positioned calls on the descriptor.
  std::setvbuf(f, nullptr, _IONBF, 0);
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    std::fclose(f);
    return 0;
  }
  fp = f;
  m_read_only = read_only;
  m_pos = 0;
  m_size = static_cast<int64_t>(st.st_size);
  drop_window();
  m_window_fill = kWindowMin;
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
  drop_window();
  m_size = -1;
  return 1;
}

int CFile_d::seek(uint64_t offset) {
  if (fp == nullptr) return 1;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  m_pos = offset;
  return 0;
}

size_t CFile_d::write_at(uint64_t offset, const void* data, size_t len) {
  if (fp == nullptr) return 0;
  if (m_read_only) {
    errno = EBADF;
    return 0;
  }
  if (offset > static_cast<uint64_t>(INT64_MAX) - len) {
    errno = EFBIG;
    return 0;
  }
  drop_window();
  m_window_fill = kWindowMin;
  ssize_t n;
  do {
    n = pwrite(fileno(fp), data, len, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  int64_t end = static_cast<int64_t>(offset) + n;
  if (end > m_size) m_size = end;
  return static_cast<size_t>(n);
}

size_t CFile_d::write(const void* data, size_t len) {
  size_t n = write_at(m_pos, data, len);
  m_pos += n;
  return n;
}

const unsigned char* CFile_d::view(uint64_t offset, size_t len, size_t* got, int* failed) {
  *got = 0;
  *failed = 0;
  if (fp == nullptr || offset > static_cast<uint64_t>(INT64_MAX) - kWindowMax) return nullptr;
  if (len > kWindowMax - kWindowMin) len = kWindowMax - kWindowMin;
  if (m_window_len > 0 && offset >= m_window_off && offset - m_window_off < m_window_len) {
    size_t at = static_cast<size_t>(offset - m_window_off);
    size_t avail = m_window_len - at;
    // A window shorter than it was asked for ends at the end of the file.
    if (avail >= len || m_window_len < m_window_asked) {
      *got = avail < len ? avail : len;
      return m_window + at;
    }
  }
  if (m_window == nullptr) m_window = new unsigned char[kWindowMax];
  // Reads that go on past the window are a walk: the next window is larger.
  if (m_window_len > 0 && offset >= m_window_off + m_window_len / 2)
    m_window_fill = m_window_fill * 2 > kWindowMax ? kWindowMax : m_window_fill * 2;
  uint64_t start = offset - offset % kWindowMin;
  size_t lead = static_cast<size_t>(offset - start);
  size_t want = m_window_fill > lead + len ? m_window_fill : lead + len;
  ssize_t n;
  do {
    n = pread(fileno(fp), m_window, want, static_cast<off_t>(start));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    drop_window();
    *failed = 1;
    return nullptr;
  }
  m_window_off = start;
  m_window_len = static_cast<size_t>(n);
  m_window_asked = want;
  if (m_window_len <= lead) return nullptr;
  size_t avail = m_window_len - lead;
  *got = avail < len ? avail : len;
  return m_window + lead;
}

size_t CFile_d::read(void* buf, size_t len) {
  if (fp == nullptr) return 0;
  ssize_t n;
  do {
    n = pread(fileno(fp), buf, len, static_cast<off_t>(m_pos));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  m_pos += static_cast<uint64_t>(n);
  return static_cast<size_t>(n);
}

int CFile_d::flush() {
  if (fp == nullptr) return -1;
  return 0;
}

int CFile_d::sync() {
  if (fp == nullptr) return -1;
  return fsync(fileno(fp));
}

int64_t CFile_d::size() { return fp == nullptr ? -1 : m_size; }

void CFile_d::set_name(const char* name) { std::snprintf(m_name, sizeof m_name, "%s", name); }

int CFile_d::unlink(const char* name) { return ::unlink(name); }

int CFile_d::rename(const char* from, const char* to) { return std::rename(from, to); }
