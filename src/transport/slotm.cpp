#include "transport/slotm.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "common/spin.h"

unsigned int Glb_Tot_Simulated_Collections = 0;

// The queue's growable array is instantiated here, so that the unit's object
// carries every member of it whether or not the compiler inlines them.
template class CvArray<int>;

namespace {

// A ring keeps one slot free, so it needs two to hold a record.
const int kMinRecords = 2;

void report_cut(int excess) {
  if (excess > 0)
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR,
                              "A received message is longer with %d than the maximum allowed",
                              excess);
}

}  // namespace

CMss_Arr::CMss_Arr(int initial_records, int record_len, int type)
    : m_num_recs(0),
      m_next_withdraw(0),
      m_next_collect(0),
      m_rec_len(record_len > 0 ? record_len : 0),
      m_type(type),
      m_transaction(0),
      m_transaction_pending(0),
      m_transaction_array(TRANS_STACK_SIZE),
      m_collected(0),
      m_withdrawn(0),
      m_pending(0),
      m_dropped(0),
      m_data_packets(0),
      m_records(nullptr),
      m_flag(0) {
  sem_init(&m_sem, 0, 0);
  Resize(initial_records < kMinRecords ? kMinRecords : initial_records);
}

CMss_Arr::~CMss_Arr() {
  for (int i = 0; i < m_num_recs; i++) std::free(m_records[i].buf);
  std::free(m_records);
  sem_destroy(&m_sem);
}

void CMss_Arr::Resize(int records) {
  if (records <= m_num_recs) return;
  const int old = m_num_recs;
  void* grown = std::realloc(m_records, static_cast<size_t>(records) * sizeof(Mss_Rec));
  // No caller has a failure path; a queue that cannot grow ends the process
  // rather than losing or overwriting records.
  if (grown == nullptr) std::abort();
  m_records = static_cast<Mss_Rec*>(grown);
  const int head = m_next_withdraw.load(std::memory_order_relaxed);
  const int tail = m_next_collect.load(std::memory_order_relaxed);
  int fresh_from = old;  // first of the new descriptors
  if (tail < head) {
    // Wrapped: the part from the head to the old end moves to the new end.
    const int moved = records - old;
    std::memmove(static_cast<void*>(m_records + head + moved), m_records + head,
                 static_cast<size_t>(old - head) * sizeof(Mss_Rec));
    for (int i = 0; i < m_transaction; i++)
      if (m_transaction_array[i] >= head) m_transaction_array[i] += moved;
    m_next_withdraw.store(head + moved, std::memory_order_relaxed);
    fresh_from = head;
  }
  for (int i = fresh_from; i < fresh_from + (records - old); i++) {
    Mss_Rec& r = m_records[i];
    r.buf = static_cast<char*>(std::calloc(static_cast<size_t>(m_rec_len) + 1, 1));
    if (r.buf == nullptr) std::abort();
    r.status = 0;
    r.len = 0;
    r.source = nullptr;
    std::memset(r.extra_data, 0, sizeof r.extra_data);
  }
  m_num_recs = records;
}

int CMss_Arr::publish(int len, bool* post) {
  *post = false;
  const int tail = m_next_collect.load(std::memory_order_relaxed);
  int next = tail + 1 >= m_num_recs ? 0 : tail + 1;
  if (next == m_next_withdraw.load(std::memory_order_relaxed) && m_type != CMSS_NOT_OUTPUT) {
    Resize(m_num_recs * 2);
    next = tail + 1;
  }
  int excess = 0;
  if (len > m_rec_len) {
    excess = len - m_rec_len;
    len = m_rec_len;
  }
  if (len < 0) len = 0;
  m_records[tail].len = len;
  m_next_collect.store(next, std::memory_order_relaxed);
  if (m_transaction > 0) {
    m_transaction_pending++;
    Glb_Tot_Simulated_Collections++;
  } else {
    if (len > 4) {
      m_collected++;
      m_pending++;
    }
    *post = true;
  }
  return excess;
}

void CMss_Arr::Collect(int status, const char* data, int len, const char* source,
                       const char* extra) {
  int excess;
  {
    std::lock_guard<std::mutex> writers(m_lock_collect);
    std::unique_lock<std::mutex> ring(m_lock);
    SET_FLAG(m_flag, 2);
    const int tail = m_next_collect.load(std::memory_order_relaxed);
    int copy = len < 0 ? 0 : (len > m_rec_len ? m_rec_len : len);
    if (data == nullptr) copy = 0;
    // The tail record is the writer's while it holds the writers' lock, as
    // for an in-place collect, and only writers grow the ring: it is filled
    // without the ring lock, unless a ring that starts over may hand it to a
    // reader. The buffer is the tail's before a growth moves descriptors;
    // growth moves descriptors only, so filling it first is the same.
    if (!overwrites_queued()) ring.unlock();
    Mss_Rec& r = m_records[tail];
    if (copy > 0) std::memcpy(r.buf, data, static_cast<size_t>(copy));
    std::memset(r.buf + copy, 0, static_cast<size_t>(m_rec_len - copy));
    r.status = status;
    r.source = source;
    if (extra != nullptr) std::memcpy(r.extra_data, extra, EXTRA_MESSAGE_DATA);
    if (!ring.owns_lock()) ring.lock();
    bool post;
    excess = publish(data == nullptr ? 0 : len, &post);
    SET_FLAG(m_flag, 10);
    ring.unlock();
    // Woken outside the ring lock, the reader does not stall on it at once.
    if (post) sem_post(&m_sem);
  }
  report_cut(excess);
}

void CMss_Arr::Init_Collect(int status, char** buffer) {
  m_lock_collect.lock();
  std::lock_guard<std::mutex> ring(m_lock);
  SET_FLAG(m_flag, 3);
  Mss_Rec& r = m_records[m_next_collect.load(std::memory_order_relaxed)];
  r.status = status;
  *buffer = r.buf;
  SET_FLAG(m_flag, 11);
}

void CMss_Arr::Take_Collect(int len) {
  int excess;
  bool post;
  {
    std::lock_guard<std::mutex> ring(m_lock);
    SET_FLAG(m_flag, 4);
    excess = publish(len, &post);
    SET_FLAG(m_flag, 12);
  }
  if (post) sem_post(&m_sem);
  m_lock_collect.unlock();
  report_cut(excess);
}

void CMss_Arr::advance_head(int n) {
  // Counted from where the head is now: a growth meanwhile may have moved it.
  int head = m_next_withdraw.load(std::memory_order_relaxed) + n;
  if (head >= m_num_recs) head -= m_num_recs;
  m_next_withdraw.store(head, std::memory_order_relaxed);
}

void CMss_Arr::count_out(int len, unsigned int* counter) {
  if (len < 5) {
    m_data_packets++;
  } else {
    m_pending--;
    (*counter)++;
  }
}

int CMss_Arr::Withdraw(char* buffer, int* len, const char** source, char* extra) {
  std::lock_guard<std::mutex> readers(m_lock_withdraw);
  std::unique_lock<std::mutex> ring(m_lock);
  if (!queued()) return -1;
  SET_FLAG(m_flag, 5);
  const Mss_Rec r = m_records[m_next_withdraw.load(std::memory_order_relaxed)];
  // Copied with the readers' lock alone, as in Withdraw_Batch.
  if (!overwrites_queued()) ring.unlock();
  // The whole record: what follows the data is the zero padding of Collect.
  if (buffer != nullptr) std::memcpy(buffer, r.buf, static_cast<size_t>(m_rec_len));
  if (len != nullptr) *len = r.len;
  if (source != nullptr) *source = r.source;
  if (extra != nullptr) std::memcpy(extra, r.extra_data, EXTRA_MESSAGE_DATA);
  if (!ring.owns_lock()) ring.lock();
  count_out(r.len, &m_withdrawn);
  advance_head(1);
  SET_FLAG(m_flag, 13);
  release_ring(ring);
  return r.status;
}

int CMss_Arr::Init_Withdraw(char** buffer, int* len, const char** source, char* extra) {
  m_lock_withdraw.lock();
  std::lock_guard<std::mutex> ring(m_lock);
  SET_FLAG(m_flag, 6);
  if (!queued()) {
    m_lock_withdraw.unlock();
    return -1;
  }
  const Mss_Rec& r = m_records[m_next_withdraw.load(std::memory_order_relaxed)];
  if (buffer != nullptr) *buffer = r.buf;
  if (len != nullptr) *len = r.len;
  if (source != nullptr) *source = r.source;
  if (extra != nullptr) std::memcpy(extra, r.extra_data, EXTRA_MESSAGE_DATA);
  count_out(r.len, &m_withdrawn);
  SET_FLAG(m_flag, 14);
  return r.status;
}

void CMss_Arr::Take_Withdraw() {
  std::unique_lock<std::mutex> ring(m_lock);
  SET_FLAG(m_flag, 7);
  const int head = m_next_withdraw.load(std::memory_order_relaxed);
  m_next_withdraw.store(head + 1 >= m_num_recs ? 0 : head + 1, std::memory_order_relaxed);
  SET_FLAG(m_flag, 15);
  release_ring(ring);
  m_lock_withdraw.unlock();
}

int CMss_Arr::Withdraw_Batch(char* buffer, int room, int* statuses, int* lens, int max,
                             bool (*batched)(int status)) {
  std::lock_guard<std::mutex> readers(m_lock_withdraw);
  if (max > 0 && m_batch_bufs.size() < static_cast<size_t>(max))
    m_batch_bufs.resize(static_cast<size_t>(max));
  std::unique_lock<std::mutex> ring(m_lock);
  // Which records, under the ring lock: their descriptors may move (Resize),
  // their buffers never do.
  int n = 0;
  int used = 0;
  for (int at = m_next_withdraw.load(std::memory_order_relaxed);
       n < max && at != m_next_collect.load(std::memory_order_relaxed);
       at = at + 1 >= m_num_recs ? 0 : at + 1) {
    const Mss_Rec& r = m_records[at];
    const bool alone = !batched(r.status);
    if (n > 0 && (alone || used + r.len > room)) break;
    const int len = r.len < room ? r.len : room;
    m_batch_bufs[static_cast<size_t>(n)] = r.buf;
    statuses[n] = r.status;
    lens[n] = len;
    used += len;
    count_out(r.len, &m_withdrawn);
    n++;
    if (alone) break;
  }
  if (n == 0) return 0;
  // The copies, with the readers' lock alone: until the head moves past them
  // the records stay queued, and a writer only fills the tail, which a
  // growing ring never lets reach a queued record.
  if (!overwrites_queued()) ring.unlock();
  for (int i = 0, off = 0; i < n; off += lens[i], i++)
    std::memcpy(buffer + off, m_batch_bufs[static_cast<size_t>(i)], static_cast<size_t>(lens[i]));
  if (!ring.owns_lock()) ring.lock();
  advance_head(n);
  SET_FLAG(m_flag, 13);
  release_ring(ring);
  // The caller's wait took the first record's post.
  for (int i = 1; i < n; i++) (void)sem_trywait(&m_sem);
  return n;
}

void CMss_Arr::Dropped() {
  std::lock_guard<std::mutex> readers(m_lock_withdraw);
  std::unique_lock<std::mutex> ring(m_lock);
  if (!queued()) return;
  const int head = m_next_withdraw.load(std::memory_order_relaxed);
  count_out(m_records[head].len, &m_dropped);
  m_next_withdraw.store(head + 1 >= m_num_recs ? 0 : head + 1, std::memory_order_relaxed);
  release_ring(ring);
}

int CMss_Arr::Wait_For_Any_Pkt() {
  {
    std::lock_guard<std::mutex> ring(m_lock);
    SET_FLAG(m_flag, 1);
  }
  // A post taken while spinning never made the poster wake anyone.
  const int spin = m_spin_next.load(std::memory_order_relaxed) ? m_spin_us : 0;
  if (!Spin_Until(spin, [this] { return sem_trywait(&m_sem) == 0; })) {
    const auto slept = std::chrono::steady_clock::now();
    while (sem_wait(&m_sem) != 0 && errno == EINTR) {
    }
    if (m_spin_us > 0)
      m_spin_next.store(std::chrono::steady_clock::now() - slept <= std::chrono::microseconds(2 * m_spin_us),
                        std::memory_order_relaxed);
  } else {
    m_spin_next.store(true, std::memory_order_relaxed);
  }
  std::lock_guard<std::mutex> ring(m_lock);
  SET_FLAG(m_flag, 1);
  return queued() ? 1 : 0;
}

int CMss_Arr::Check_For_Any_Pkt_Without_Wait() {
  if (sem_trywait(&m_sem) != 0) return 0;
  std::lock_guard<std::mutex> ring(m_lock);
  return queued() ? 1 : 0;
}

int CMss_Arr::Is_Any_Pkt() { return queued() ? 1 : 0; }

int CMss_Arr::queued_count() const {
  int n = m_next_collect.load(std::memory_order_relaxed) - m_next_withdraw.load(std::memory_order_relaxed);
  return n < 0 ? n + m_num_recs : n;
}

void CMss_Arr::release_ring(std::unique_lock<std::mutex>& ring) {
  const bool wake = m_room_below > 0 && queued_count() < m_room_below;
  if (wake) m_room_below = 0;
  ring.unlock();
  // Outside the ring lock, so that the writer woken does not stall on it.
  if (wake) m_room.notify_all();
}

int CMss_Arr::Queued_Records() {
  std::lock_guard<std::mutex> ring(m_lock);
  return queued_count();
}

bool CMss_Arr::Wait_For_Room(int records, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  std::unique_lock<std::mutex> ring(m_lock);
  while (queued_count() >= records) {
    m_room_below = records;
    if (m_room.wait_until(ring, end) == std::cv_status::timeout) {
      m_room_below = 0;
      return queued_count() < records;
    }
  }
  m_room_below = 0;
  return true;
}

void CMss_Arr::Initialize() {
  // Also waits for an in-place collect or withdraw to finish: emptying the
  // ring between a reserve and its publish would publish a record into the
  // emptied ring, or step the head past the tail.
  std::lock_guard<std::mutex> writers(m_lock_collect);
  std::lock_guard<std::mutex> readers(m_lock_withdraw);
  std::unique_lock<std::mutex> ring(m_lock);
  SET_FLAG(m_flag, 1);
  while (sem_trywait(&m_sem) == 0) {
  }
  m_collected = 0;
  m_withdrawn = 0;
  m_pending = 0;
  m_dropped = 0;
  m_next_withdraw.store(0, std::memory_order_relaxed);
  m_next_collect.store(0, std::memory_order_relaxed);
  SET_FLAG(m_flag, 9);
  release_ring(ring);
}

int CMss_Arr::Change_Type(int type) {
  // Also excludes the readers: a reader copying without the ring lock relies
  // on the type it saw (overwrites_queued).
  std::lock_guard<std::mutex> readers(m_lock_withdraw);
  std::lock_guard<std::mutex> ring(m_lock);
  int previous = m_type;
  m_type = type;
  return previous;
}
