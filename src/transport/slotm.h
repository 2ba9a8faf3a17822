// Packet queues: thread-safe first-in first-out rings of fixed-length records
// through which messages and connection events move between threads.
#ifndef VELTA_TRANSPORT_SLOTM_H
#define VELTA_TRANSPORT_SLOTM_H

#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/cvarray.h"
#include "transport/tcpstatus.h"

#define EXTRA_MESSAGE_DATA 20
#define CMSS_FIFO 1        // grows by doubling when full
#define CMSS_NOT_OUTPUT 2  // nobody reads it; never grows, a full ring starts over
#define CMSS_INITIAL_NUM_RECORDS 6
#define CMSS_RECORD_LEN 2000
#define TRANS_STACK_SIZE 100

// A reader that falls behind holds its writers back once its queue holds this
// many records: the socket stops reading (TCP flow control then holds the
// peer) and resumes below it, so a flood cannot grow the queue without bound.
#define CMSS_HIGH_WATER_RECORDS 1024
// A writer held back at the mark resumes below this many: the reader still
// has this much work queued while the writer wakes and refills.
#define CMSS_RESUME_RECORDS (CMSS_HIGH_WATER_RECORDS * 3 / 4)

// Diagnostic trace word: each step shifts a 4-bit code in.
#define SET_FLAG(x, y) ((x) = ((x) << 4) + (y))

// Records collected inside a transaction, over every queue (none in this
// system: no transaction is ever opened).
extern unsigned int Glb_Tot_Simulated_Collections;

struct Mss_Rec {
  char* buf;           // record-length buffer, owned by the queue
  int status;          // packet status (tcpstatus.h)
  int len;             // data bytes in buf
  const char* source;  // static text, not owned
  char extra_data[EXTRA_MESSAGE_DATA];
};

class CMss_Arr {
 public:
  // Lock order: m_lock_collect or m_lock_withdraw first, m_lock second.
  // Ring: indexes, counters, record array. Readers copy records out with the
  // readers' lock alone, taking this one to find them and to move the head.
  std::mutex m_lock;
  std::mutex m_lock_collect;   // writers; held from Init_Collect to Take_Collect
  std::mutex m_lock_withdraw;  // readers; held from Init_Withdraw to Take_Withdraw
  sem_t m_sem;                 // one post per record published
  int m_num_recs;
  // Written under m_lock; atomic so that Is_Any_Pkt may read them without it.
  std::atomic<int> m_next_withdraw;  // head: the oldest record
  std::atomic<int> m_next_collect;   // tail: the slot the next record goes into
  int m_rec_len;
  int m_type;
  int m_transaction;
  int m_transaction_pending;
  CvArray<int> m_transaction_array;
  unsigned int m_collected;
  unsigned int m_withdrawn;
  unsigned int m_pending;
  unsigned int m_dropped;
  unsigned int m_data_packets;
  Mss_Rec* m_records;
  // How long Wait_For_Any_Pkt spins before it sleeps (microseconds); set
  // before the readers start. It spins only while packets come often: after
  // a wait that ended within twice that time.
  int m_spin_us = 0;
  std::atomic<bool> m_spin_next{true};
  unsigned int m_flag;  // trace word, changed under m_lock only

  CMss_Arr(int initial_records, int record_len, int type);
  ~CMss_Arr();
  CMss_Arr(const CMss_Arr&) = delete;
  CMss_Arr& operator=(const CMss_Arr&) = delete;

  // Appends a copy of len bytes (cut to the record length, and reported);
  // a null extra leaves the slot's extra bytes as they were.
  void Collect(int status, const char* data, int len, const char* source, const char* extra);
  // In-place collect: Init_Collect reserves the tail record and keeps the
  // writers' lock; Take_Collect publishes it and releases the lock.
  void Init_Collect(int status, char** buffer);
  void Take_Collect(int len);

  // Removes the head record; buffer must hold the record length. Returns the
  // status, or -1 when the queue is empty. Never waits.
  int Withdraw(char* buffer, int* len, const char** source, char* extra);
  // In-place withdraw: the head record stays queued, and the readers' lock
  // held, until Take_Withdraw. -1 (no lock kept) when empty.
  int Init_Withdraw(char** buffer, int* len, const char** source, char* extra);
  void Take_Withdraw();
  // Removes queued records in order, as many as fit in room bytes and at
  // most max (the first always, room being at least the record length): each
  // record's data alone goes into buffer after the previous one's, its status
  // and length into statuses and lens. A record whose status batched does not
  // accept is taken alone, so that one withdrawn says every record before it
  // was handled. Answers how many. The caller's wait took the first record's
  // post; the others' are taken here.
  int Withdraw_Batch(char* buffer, int room, int* statuses, int* lens, int max, bool (*batched)(int status));
  void Dropped();

  // Waits for a post, looking for one for up to m_spin_us (Spin_Until)
  // before sleeping on the semaphore, while packets come often.
  int Wait_For_Any_Pkt();
  int Check_For_Any_Pkt_Without_Wait();
  int Is_Any_Pkt();
  // Records queued now, read under the ring lock.
  int Queued_Records();
  // Waits until fewer than records are queued, at most ms milliseconds of
  // real time; woken by the reader that takes the queue below it. True when
  // below. For a writer held back at a mark: it sleeps until there is room
  // rather than for a fixed pause that a fast reader would spend idle.
  bool Wait_For_Room(int records, int ms);
  void Initialize();
  void Resize(int records);
  int Change_Type(int type);

 private:
  // A collect's common end, under m_lock: the cut, and in post whether the
  // caller posts the semaphore (after the ring lock, before the writers').
  int publish(int len, bool* post);
  void count_out(int len, unsigned int* counter);
  void advance_head(int n);  // under m_lock
  bool queued() const { return m_next_withdraw.load() != m_next_collect.load(); }
  int queued_count() const;  // under m_lock
  // Releases the ring lock after the head moved, waking a writer waiting
  // for room once the queue is below its mark.
  void release_ring(std::unique_lock<std::mutex>& ring);
  // Under m_lock: a full ring of this type starts over, handing writers the
  // buffers of queued records, so a reader copies those under the ring lock.
  bool overwrites_queued() const { return m_type == CMSS_NOT_OUTPUT; }

  // A writer waiting for room: woken when fewer than m_room_below records
  // are queued (0: nobody waits). Under m_lock.
  std::condition_variable m_room;
  int m_room_below = 0;

  // Withdraw_Batch's record buffers, under m_lock_withdraw.
  std::vector<const char*> m_batch_bufs;
};

#endif
