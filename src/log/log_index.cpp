#include "log/log_index.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/bytes.h"
#include "common/common.h"
#include "common/globals.h"
#include "message/classid.h"
#include "message/message.h"

char glb_dss[VORN_MAX_DATA_SERVERS][4] = {};
std::atomic<int> glb_dss_counter{0};
char Glb_suscribed_message[VORN_MAX_MESSAGE_CODES] = {0};

int LOG_Add_Data_Server(const char* code) {
  const int known = glb_dss_counter.load();
  for (int d = 0; d < known; d++)
    if (std::memcmp(glb_dss[d], code, 4) == 0) return 0;
  if (known >= VORN_MAX_DATA_SERVERS) return LOG_DATA_SERVERS_FULL;
  // The slot is written before the count that makes it visible rises.
  std::memcpy(glb_dss[known], code, 4);
  glb_dss_counter.store(known + 1);
  if (LOG_DS_Files_Init(known)) return 1;
  glb_dss_counter.store(known);
  return LOG_DATA_SERVER_NO_FILES;
}

void LOG_Keep_Data_Servers(int count) { glb_dss_counter.store(count); }

void LOG_Subscribe_Message(int code) {
  if (code >= 0 && code < VORN_MAX_MESSAGE_CODES) Glb_suscribed_message[code] = 1;
}

static_assert(sizeof(off_t) == 8, "index offsets reach n x 100 for every 32-bit n");
static_assert(offsetof(CABEZA_DFN, bandera_mensaje_persistente) == 4, "head layout");
static_assert(offsetof(CABEZA_DFN, no_guardar_log_destinatarios) == 5, "head layout");
static_assert(offsetof(CABEZA_DFN, codigo_dataserver) == 8, "head layout");
static_assert(offsetof(CABEZA_DFN, numero_dataserver) == 14, "head layout");
static_assert(offsetof(CABEZA_DFN, log) == 18, "head layout");
static_assert(offsetof(CABEZA_DFN, fecha) == 29, "head layout");

namespace {

const int kPersistent = offsetof(CABEZA_DFN, bandera_mensaje_persistente);
const int kNoLog = offsetof(CABEZA_DFN, no_guardar_log_destinatarios);
const int kCode = offsetof(CABEZA_DFN, codigo_dataserver);
const int kNumber = offsetof(CABEZA_DFN, numero_dataserver);
const int kKind = offsetof(CABEZA_DFN, log);
const int kDate = offsetof(CABEZA_DFN, fecha);
// Offset of the priority in a packet's extra data (the routed header's).
const int kExtraPriority = 6;
// Message code whose subscription marks everything processed at each finish.
const int kCodeProcessAll = MSS_TAMVIK;

std::mutex L_proc_messages;
std::mutex L_lock;

LOG_DATA_SERVER_STRUCT L_entries[VORN_MAX_DATA_SERVERS][MAX_LOG_TYPES];
// Index files, -1 while closed; changed under both locks, so read under either.
struct IndexFile {
  int fd = -1;
  char path[sizeof Glb_ds_log_name] = "";  // named in a failed write's report
  // The header record, mapped shared (one page cache with pread and pwrite),
  // or null: every finish rewrites it, and a store costs no system call.
  // Written under L_lock.
  char* header = nullptr;
};
IndexFile LOG_ds_fp[VORN_MAX_DATA_SERVERS][MAX_LOG_TYPES];

// Under L_lock, once the file's header record exists: maps it where a store
// to it cannot fault. The header lies in the file's first block, allocated
// (or reserved) by the write that made it; on ext2/3/4 with blocks of at
// least a page, and on tmpfs, a store into that page then needs no room from
// the disk. Elsewhere (a copy-on-write file system takes room at the first
// store after each writeback, and a full one answers with SIGBUS; ext4 keeps
// a small file's data in its inode, with no block, when made with
// inline_data) the header stays a pwrite. Nothing in the library shortens an
// index file, which would also make a store fault.
void map_header(IndexFile& f) {
  struct stat st;
  struct statfs fs;
  if (f.header != nullptr || fstat(f.fd, &st) != 0 || st.st_size < LOG_INDEX_RECORD_LEN ||
      st.st_blocks == 0 || fstatfs(f.fd, &fs) != 0)
    return;
  const long page = sysconf(_SC_PAGESIZE);
  const bool safe = (fs.f_type == EXT4_SUPER_MAGIC && page > 0 && fs.f_bsize >= page) ||
                    fs.f_type == TMPFS_MAGIC;
  if (!safe) return;
  void* m = mmap(nullptr, LOG_INDEX_RECORD_LEN, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd, 0);
  if (m != MAP_FAILED) f.header = static_cast<char*>(m);
}

// Under both locks.
void close_file(IndexFile& f) {
  if (f.header != nullptr) munmap(f.header, LOG_INDEX_RECORD_LEN);
  f.header = nullptr;
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
}

int known_servers() {
  int n = glb_dss_counter.load(std::memory_order_acquire);
  if (n < 0) return 0;
  return n > VORN_MAX_DATA_SERVERS ? VORN_MAX_DATA_SERVERS : n;
}

// How far each open index file reaches, as its size when first asked for
// and every write through Log_Update_Header since: a message whose record
// lies past it was never finished, and is answered without a read. Under
// L_lock; kSizeUnknown until asked for, and again once the slot closes.
const uint64_t kSizeUnknown = ~uint64_t{0};
struct KnownSize {
  int fd = -1;
  uint64_t size = kSizeUnknown;
};
KnownSize L_index_size[VORN_MAX_DATA_SERVERS][MAX_LOG_TYPES];

// Under both locks: closes slot d's files and releases its sets.
void close_slot(int d) {
  for (KnownSize& z : L_index_size[d]) z = KnownSize();
  for (int k = 0; k < MAX_LOG_TYPES; k++) {
    close_file(LOG_ds_fp[d][k]);
    L_entries[d][k].ptr_Log_Proc_Msgs.reset();
  }
}

// Under L_proc_messages: the entry's slot and kind, or false.
bool locate(const LOG_DATA_SERVER_STRUCT* e, int* d, int* k) {
  ptrdiff_t i = e - &L_entries[0][0];
  if (i < 0 || i >= VORN_MAX_DATA_SERVERS * MAX_LOG_TYPES) return false;
  *d = static_cast<int>(i / MAX_LOG_TYPES);
  *k = static_cast<int>(i % MAX_LOG_TYPES);
  return true;
}

int kind_of_letter(char letter) {
  int k = letter - 'A';
  return (k >= 0 && k < MAX_LOG_TYPES) ? k : -1;
}

ssize_t pread_all(int fd, char* buf, size_t len, off_t at) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = pread(fd, buf + done, len - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool pwrite_all(int fd, const char* buf, size_t len, off_t at) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = pwrite(fd, buf + done, len - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint64_t record_offset(uint32_t number) {
  return static_cast<uint64_t>(number) * LOG_INDEX_STRIDE;
}


// Under L_lock: true when the file of slot (d, k) certainly holds no byte
// at offset.
bool past_end(int d, int k, int fd, uint64_t offset) {
  KnownSize& z = L_index_size[d][k];
  if (z.fd != fd || z.size == kSizeUnknown) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    z.fd = fd;
    z.size = static_cast<uint64_t>(st.st_size);
  }
  return offset >= z.size;
}

// Under L_lock: a write of len bytes at offset is about to be made to fd.
void note_write(int fd, uint64_t offset, size_t len) {
  for (auto& row : L_index_size)
    for (KnownSize& z : row)
      if (z.fd == fd && z.size != kSizeUnknown && offset + len > z.size) z.size = offset + len;
}

}  // namespace

CRecNum::CRecNum() : date{0}, number(0) {}

CRecNum::CRecNum(const char* d, uint32_t n) : number(n) { std::memcpy(date, d, 8); }

CRecNum::CRecNum(const CRecNum& other) : number(other.number) {
  std::memcpy(date, other.date, 8);
}

bool CRecNum::operator<(const CRecNum& other) const {
  int c = std::memcmp(date, other.date, 8);
  if (c != 0) return c < 0;
  return number < other.number;
}

int LOG_Is_Valid_DS_Code(const char* code, int len) {
  if (code == nullptr || len <= 0) return 0;
  for (int i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(code[i]);
    if (c < 0x20 || c > 0x7E || c == '/') return 0;
  }
  return 1;
}

void LOG_create_ds_log_name(int d, int kind) {
  if (Glb_ds_put_name == nullptr) return;
  char part[8];
  std::snprintf(part, sizeof part, "%.2s0%1d", glb_dss[d] + 2, kind);
  std::memcpy(Glb_ds_put_name, part, 4);
}

namespace {

// Under L_lock.
int take_header_locked(int fd, uint64_t offset, unsigned* number, unsigned* processed,
                       unsigned* length, char* date) {
  if (fd < 0) return 1;
  char rec[LOG_INDEX_RECORD_LEN];
  if (pread_all(fd, rec, sizeof rec, static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(sizeof rec))
    return 1;
  *number = get_le32(rec);
  *processed = get_le32(rec + 4);
  std::memcpy(date, rec + 8, 8);
  *length = get_le32(rec + 16);
  return 0;
}

}  // namespace

int Log_Take_Header(int fd, uint64_t offset, unsigned* number, unsigned* processed,
                    unsigned* length, char* date) {
  std::lock_guard<std::mutex> g(L_lock);
  return take_header_locked(fd, offset, number, processed, length, date);
}

namespace {

void encode_record(char* rec, unsigned number, unsigned processed, unsigned length,
                   const char* date) {
  std::memset(rec, 0, LOG_INDEX_RECORD_LEN);
  put_le32(rec, number);
  put_le32(rec + 4, processed);
  std::memcpy(rec + 8, date, 8);
  put_le32(rec + 16, length);
}

// Under L_proc_messages: writes slot (d, k)'s header record, through its
// mapping when it has one. A mapped store cannot fail as a pwrite can; the
// bytes reach the file as the pwrite's would, and survive the process alike.
int put_header(int d, int k, unsigned number, unsigned processed, const char* date) {
  char rec[LOG_INDEX_RECORD_LEN];
  encode_record(rec, number, processed, 0, date);
  {
    std::lock_guard<std::mutex> g(L_lock);
    char* mapped = LOG_ds_fp[d][k].header;
    if (mapped != nullptr) {
      // Within the file already: its size is unchanged.
      std::memcpy(mapped, rec, sizeof rec);
      return 0;
    }
  }
  return Log_Update_Header(LOG_ds_fp[d][k].fd, 0, number, processed, 0, date);
}

}  // namespace

int Log_Update_Header(int fd, uint64_t offset, unsigned number, unsigned processed,
                      unsigned length, const char* date) {
  std::lock_guard<std::mutex> g(L_lock);
  if (fd < 0) return 1;
  char rec[LOG_INDEX_RECORD_LEN];
  encode_record(rec, number, processed, length, date);
  note_write(fd, offset, sizeof rec);
  return pwrite_all(fd, rec, sizeof rec, static_cast<off_t>(offset)) ? 0 : 1;
}

int Log_Close_Files() {
  for (int d = 0; d < VORN_MAX_DATA_SERVERS; d++)
    for (int k = 0; k < MAX_LOG_TYPES; k++) {
      close_file(LOG_ds_fp[d][k]);
      L_index_size[d][k] = KnownSize();
    }
  return 1;
}

void LOG_Close_Index() {
  std::lock_guard<std::mutex> p(L_proc_messages);
  std::lock_guard<std::mutex> g(L_lock);
  Log_Close_Files();
  for (auto& row : L_entries)
    for (auto& e : row) e.ptr_Log_Proc_Msgs.reset();
}

int LOG_DS_Files_Init(int d) {
  CReportHold hold;
  if (d < 0 || d >= known_servers()) return 0;
  char code[4];
  std::memcpy(code, glb_dss[d], 4);
  if (!LOG_Is_Valid_DS_Code(code, 4)) {
    {
      std::lock_guard<std::mutex> p(L_proc_messages);
      std::lock_guard<std::mutex> g(L_lock);
      close_slot(d);
    }
    char shown[20];
    for (int i = 0; i < 4; i++)
      std::snprintf(shown + 4 * i, 5, "\\x%02X", static_cast<unsigned char>(code[i]));
    LOG_Put_Err_Msg("The data server code %s can't name a log file", shown);
    return 0;
  }
  std::unique_lock<std::mutex> p(L_proc_messages);
  int fds[MAX_LOG_TYPES];
  char failed[sizeof Glb_ds_log_name] = "";
  {
    std::lock_guard<std::mutex> g(L_lock);
    close_slot(d);
    if (Glb_ds_put_name == nullptr) return 0;
    for (int k = 0; k < MAX_LOG_TYPES && failed[0] == '\0'; k++) {
      LOG_create_ds_log_name(d, k);
      do {
        fds[k] = open(Glb_ds_log_name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      } while (fds[k] < 0 && errno == EINTR);
      if (fds[k] < 0) {
        for (int j = 0; j < k; j++) close(fds[j]);
        std::memcpy(failed, Glb_ds_log_name, sizeof failed);
      } else {
        std::memcpy(LOG_ds_fp[d][k].path, Glb_ds_log_name, sizeof Glb_ds_log_name);
      }
    }
    if (failed[0] == '\0')
      for (int k = 0; k < MAX_LOG_TYPES; k++) LOG_ds_fp[d][k].fd = fds[k];
  }
  if (failed[0] != '\0') {
    // Reported with the index's locks released: the report is logged, and
    // the log queue's locks come before them.
    p.unlock();
    LOG_Put_Err_Msg("The following log file couldn't be opened %s", failed);
    return 0;
  }
  for (int k = 0; k < MAX_LOG_TYPES; k++) {
    LOG_DATA_SERVER_STRUCT& e = L_entries[d][k];
    if (std::memcmp(e.held_code, code, 4) != 0) {
      e.last_recv_num_message = 0;
      e.last_proc_num_message = 0;
      std::memset(e.last_received_date, 0, 8);
      std::memcpy(e.held_code, code, 4);
    }
    e.codigo_dataserver = get_le16(code + 2);
    e.ptr_Log_Proc_Msgs.reset(new std::set<CRecNum>());
    e.ds_count = d;
    e.log_type = k;
    unsigned number, processed, length;
    char date[8];
    if (Log_Take_Header(fds[k], 0, &number, &processed, &length, date) == 0) {
      e.last_recv_num_message = number;
      e.last_proc_num_message = processed;
      std::memcpy(e.last_received_date, date, 8);
    } else if (Log_Update_Header(fds[k], 0, e.last_recv_num_message, e.last_proc_num_message,
                                 0, e.last_received_date) != 0) {
      continue;  // no header: the finishes write it
    }
    std::lock_guard<std::mutex> g(L_lock);
    map_header(LOG_ds_fp[d][k]);
  }
  return 1;
}

int LOG_Msg_Init() {
  int all = 1;
  const int n = known_servers();
  for (int d = 0; d < n; d++)
    if (!LOG_DS_Files_Init(d)) all = 0;
  if (all && !SetAtExitLogApi) {
    SetAtExitLogApi = 1;
    std::atexit(AtExitLogApi);
  }
  return all;
}

LOG_DATA_SERVER_STRUCT* Log_Find_Data_Server(const char* code, int kind) {
  const uint16_t wanted = get_le16(code);
  const int n = known_servers();
  for (int d = 0; d < n; d++)
    for (int k = 0; k < MAX_LOG_TYPES; k++) {
      LOG_DATA_SERVER_STRUCT& e = L_entries[d][k];
      if (e.ptr_Log_Proc_Msgs && LOG_ds_fp[d][k].fd >= 0 && e.codigo_dataserver == wanted &&
          e.log_type == kind)
        return &e;
    }
  return nullptr;
}

int LOG_Is_Processed_Record(void* head_arg, char* extra) {
  char* head = static_cast<char*>(head_arg);
  if (head[kNoLog] == 'S') return 0;
  int kind;
  if (head[kPersistent] == 'S')
    kind = LOG_PERSISTENT;
  else
    kind = (extra != nullptr && get_le16(extra + kExtraPriority) > 79) ? LOG_LOW_PRIO
                                                                       : LOG_HIGH_PRIO;
  head[kKind] = static_cast<char>('A' + kind);
  const uint32_t number = get_le32(head + kNumber);
  if (number == 0) return 0;
  int d = 0, k = 0;
  {
    std::lock_guard<std::mutex> p(L_proc_messages);
    LOG_DATA_SERVER_STRUCT* e = Log_Find_Data_Server(head + kCode, kind);
    if (e == nullptr) return 1;
    if (e->ptr_Log_Proc_Msgs->count(CRecNum(head + kDate, number)) != 0) return 1;
    locate(e, &d, &k);
  }
  // The record is read with L_proc_messages released; a slot closed
  // meanwhile (LOG_End) is an unknown data server.
  unsigned num, processed, length;
  char date[8];
  {
    std::lock_guard<std::mutex> g(L_lock);
    const int fd = LOG_ds_fp[d][k].fd;
    if (fd < 0) return 1;
    if (past_end(d, k, fd, record_offset(number))) return 0;
    if (take_header_locked(fd, record_offset(number), &num, &processed, &length, date) != 0)
      return 0;
  }
  if (processed != 1) return 0;
  return std::memcmp(date, head + kDate, 8) >= 0 ? 1 : 0;
}

// A message numbered 0 has no place in the server's numbering: holding it
// pending would drag the processed number to 0 - 1, and finishing it would
// reset the entry, so it never touches the entry or the file.
void LOG_Register_Record(const char* head) {
  if (head[kNoLog] == 'S' || get_le32(head + kNumber) == 0) return;
  int kind = kind_of_letter(head[kKind]);
  if (kind < 0) return;
  std::lock_guard<std::mutex> p(L_proc_messages);
  LOG_DATA_SERVER_STRUCT* e = Log_Find_Data_Server(head + kCode, kind);
  if (e == nullptr) return;
  e->ptr_Log_Proc_Msgs->insert(CRecNum(head + kDate, get_le32(head + kNumber)));
}

int Log_Processed_Record(int d, int kind, unsigned number, const char* date) {
  if (number == 0) return 0;
  const LOG_DATA_SERVER_STRUCT& e = L_entries[d][kind];
  const int fd = LOG_ds_fp[d][kind].fd;
  errno = 0;
  if (Log_Update_Header(fd, record_offset(number), number, 1, 0, date) != 0 ||
      put_header(d, kind, e.last_recv_num_message, e.last_proc_num_message,
                 e.last_received_date) != 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

int LOG_Update_Last_Proc_Message(const char* head, int registered, char* failed_path,
                                 size_t failed_len) {
  if (head[kNoLog] == 'S' || get_le32(head + kNumber) == 0) return 0;
  int kind = kind_of_letter(head[kKind]);
  if (kind < 0) return 0;
  std::lock_guard<std::mutex> p(L_proc_messages);
  LOG_DATA_SERVER_STRUCT* e = Log_Find_Data_Server(head + kCode, kind);
  if (e == nullptr) return 0;
  const char* date = head + kDate;
  const uint32_t number = get_le32(head + kNumber);
  COMMON_Set_Last_Sent_Date(date);
  // Put back when the file cannot take the mark: the message then counts
  // as delivered and unfinished, as before the call.
  const uint32_t before_recv = e->last_recv_num_message;
  const uint32_t before_proc = e->last_proc_num_message;
  char before_date[8];
  std::memcpy(before_date, e->last_received_date, 8);
  bool erased = false;
  if (number > e->last_recv_num_message) e->last_recv_num_message = number;
  std::set<CRecNum>& pending = *e->ptr_Log_Proc_Msgs;
  bool all_done = pending.empty();
  if (!all_done && registered == 0) {
    // Rejected before delivery: only its own record is written.
  } else if (!all_done) {
    erased = pending.erase(CRecNum(date, number)) != 0;
    if (pending.empty() || Glb_suscribed_message[kCodeProcessAll] != 0) {
      all_done = true;
    } else {
      const CRecNum& first = *pending.begin();
      e->last_proc_num_message = first.number - 1;
      std::memcpy(e->last_received_date, first.date, 8);
    }
  }
  if (all_done) {
    e->last_recv_num_message = number;
    e->last_proc_num_message = number;
    std::memcpy(e->last_received_date, date, 8);
  }
  int d = 0, k = 0;
  locate(e, &d, &k);
  const int err = Log_Processed_Record(d, k, number, date);
  if (err == 0) return 0;
  e->last_recv_num_message = before_recv;
  e->last_proc_num_message = before_proc;
  std::memcpy(e->last_received_date, before_date, 8);
  if (erased) pending.insert(CRecNum(date, number));
  if (failed_path != nullptr && failed_len > 0) {
    std::lock_guard<std::mutex> g(L_lock);
    std::snprintf(failed_path, failed_len, "%s", LOG_ds_fp[d][k].path);
  }
  return err;
}

unsigned long LOG_Get_Last_Processed_Message(int d, int kind, char* date,
                                             unsigned long* processed) {
  if (d < 0 || d >= known_servers() || kind < 0 || kind >= MAX_LOG_TYPES) return 1;
  std::lock_guard<std::mutex> p(L_proc_messages);
  const LOG_DATA_SERVER_STRUCT& e = L_entries[d][kind];
  std::memcpy(date, e.last_received_date, 8);
  *processed = e.last_proc_num_message;
  return e.last_recv_num_message;
}

int LOG_Load_Record(char*, int*, unsigned int number) { return number != 0 ? 1 : 0; }
