// CPersFile: one record file: open with the file-code check, the walk with
// its free-slot list, record numbering, save, delete and the forced rewrite.
#include "stowex/persfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stowex/file_codes.h"
#include "stowex/format.h"
#include "stowex/record_classes.h"
#include "stowex/stowex_error.h"

namespace {

const uint32_t kHeaderBlockSize = 112;

// Makes a rename in the file's folder survive a crash of the machine; the
// rename itself is already atomic for the processes that read the folder.
void sync_folder_of(const char* file_name) {
  char dir[PERS_MAX_FILENAME + 8];
  std::snprintf(dir, sizeof dir, "%s", file_name);
  char* slash = std::strrchr(dir, '/');
  if (slash == nullptr)
    std::snprintf(dir, sizeof dir, ".");
  else if (slash == dir)
    slash[1] = '\0';
  else
    *slash = '\0';
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

CPersFile::CPersFile(uint32_t file_code, const char* file_name, uint32_t rec_size)
    : m_rec_size(rec_size),
      m_working(0),
      m_file_code(file_code),
      m_local_number(0),
      m_max_number_p(&m_local_number),
      m_deleted_array_size(0),
      m_cur_deleted_array(0),
      m_save_file_again(0),
      m_h(),
      m_header(file_code, &m_h),
      m_record_header(&m_h),
      m_record_p(nullptr),
      m_deleted_array(PERS_INIT_DELETED_NODES),
      m_last_handed(0),
      m_rewrite_pending(0),
      m_deleted_sorted(1),
      m_claimed_max(0),
      m_claim_reported(0),
      m_swap_reported(0) {
  std::snprintf(m_file_name, sizeof m_file_name, "%s", file_name != nullptr ? file_name : "");
}

CPersFile::~CPersFile() {
  Close();
  delete m_record_p;
}

void CPersFile::Temp_Name(char* out, size_t n) const { std::snprintf(out, n, "%s.new", m_file_name); }

int CPersFile::Open_Stream(OpenMode mode) {
  switch (mode) {
    case OPEN_NORMAL:
      return m_h.open(m_file_name);
    case OPEN_READ_ONLY:
      return m_h.open_read_only(m_file_name);
    case OPEN_TEMPORARY: {
      char tmp[PERS_MAX_FILENAME + 8];
      Temp_Name(tmp, sizeof tmp);
      return m_h.open_new(tmp);
    }
  }
  return 0;
}

int CPersFile::Fail_Open() {
  delete m_record_p;
  m_record_p = nullptr;
  m_h.close();
  return 0;
}

int CPersFile::Setup_Opened() {
  int64_t size = m_h.size();
  m_header.Not_Use_Big_End();
  m_header.Set_Position(0);
  m_header.m_read_limit = 0;
  int is_new = size == 0;
  if (is_new) {
    // A new file starts from a clean header whatever this object held before.
    uint32_t code = m_header.saved_file_code;
    m_header.Clean();
    m_header.saved_file_code = code;
    m_header.loaded_file_code = m_file_code;
  } else if (!m_header.Read_Data()) {
    // Anything but an empty file must show its header: taking a damaged one
    // for a new file would write a fresh header over the records.
    STOWEX_Report_Error(STOWEX_LEVEL_OPEN, "File \"%s\" has an unreadable header: %s\n",
                        m_file_name, m_header.m_read_reason);
    return Fail_Open();
  }
  if (m_file_code != 0 && m_header.loaded_file_code != m_file_code) {
    STOWEX_Report_Error(STOWEX_LEVEL_OPEN, "File %s has different file_code %u, it should be %u\n",
                        m_file_name, m_header.loaded_file_code, m_file_code);
    return Fail_Open();
  }
  if (m_header.loaded_file_code == 0) m_header.loaded_file_code = m_header.saved_file_code;
  // An opener that accepts any code writes the file's own code back, never 0.
  if (m_header.saved_file_code == 0) m_header.saved_file_code = m_header.loaded_file_code;

  delete m_record_p;
  m_record_p = nullptr;
  if (!Get_Stowex_Record()) {
    STOWEX_Report_Error(STOWEX_LEVEL_OPEN, "File \"%s\" has an undefined file_code %u\n",
                        m_file_name, m_header.loaded_file_code);
    return Fail_Open();
  }
  uint32_t slot = m_header.record_data_length;
  bool header_only = size <= static_cast<int64_t>(CPERS_DATA_HEAD_SIZE + m_header.data_length);
  if (!is_new && ((slot != 0 && (slot < STOWEX_MIN_SLOT_LENGTH || slot > STOWEX_MAX_SLOT_LENGTH)) ||
                  (slot == 0 && !header_only))) {
    // Slots this short would overlap one another and the file header; slots
    // this long hold no more than the longest record and would place the
    // next save at offsets far past the file's records.
    STOWEX_Report_Error(STOWEX_LEVEL_OPEN, "File \"%s\" has an illegal record data length %u\n",
                        m_file_name, slot);
    return Fail_Open();
  }
  if (slot == 0 && m_rec_size > STOWEX_MAX_RECORD_SIZE) {
    // No record of this size fits a block: a file made for it would take
    // none and open no more.
    STOWEX_Report_Error(STOWEX_LEVEL_OPEN, "File \"%s\" cannot be made for records of %u bytes\n",
                        m_file_name, m_rec_size);
    return Fail_Open();
  }
  // The header's highest number is trusted only as far as the file holds
  // slots: walks, the export and the numbering go no further. The header
  // object keeps the bound, which the next header write stores; the open
  // itself writes nothing.
  uint64_t slot_len = slot != 0 ? slot : static_cast<uint64_t>(m_rec_size) + STOWEX_MIN_SLOT_LENGTH;
  uint64_t held = size > 0 ? static_cast<uint64_t>(size - 1) / slot_len : 0;
  m_claimed_max = 0;
  m_claim_reported = 0;
  m_swap_reported = 0;
  if (m_header.max_number_of_records > held) {
    m_claimed_max = m_header.max_number_of_records;
    m_header.max_number_of_records = static_cast<uint32_t>(held);
  }
  m_record_p->Set_Header(&m_record_header, m_rec_size);
  if (is_new && m_h.size() < static_cast<int64_t>(kHeaderBlockSize)) {
    // The new file's header did not reach the disk (reported by the write).
    // What part of it did is taken back, so the next open starts afresh
    // instead of meeting a broken header.
    if (ftruncate(fileno(m_h.fp), 0) != 0) m_h.close();
    return Fail_Open();
  }
  if (m_header.Get_Big_End()) {
    m_record_header.Use_Big_End();
    m_record_p->Use_Big_End();
  } else {
    m_record_header.Not_Use_Big_End();
    m_record_p->Not_Use_Big_End();
  }
  m_working = 1;
  m_max_number_p = &m_header.max_number_of_records;
  return 1;
}

int CPersFile::Open(int rename) {
  if (rename) {
    // The empty successor is built under the temporary name and takes the
    // file's name whole; the present file stays as name plus ".old".
    if (!Open_Stream(OPEN_TEMPORARY)) return 0;
    if (!Setup_Opened()) return 0;
    m_rewrite_pending = 1;
    Commit_Rewrite();
    return 1;
  }
  if (!Open_Stream(OPEN_NORMAL)) return 0;
  return Setup_Opened();
}

int CPersFile::Open_Read_Only() {
  if (!Open_Stream(OPEN_READ_ONLY)) return 0;
  if (m_h.size() == 0) {
    // Nothing to read, and a read-only file cannot take a new header.
    m_h.close();
    errno = ENODATA;
    return 0;
  }
  return Setup_Opened();
}

int CPersFile::Get_Stowex_Record() {
  m_record_p = STOWEX_New_Record(m_header.loaded_file_code, &m_h);
  return m_record_p != nullptr ? 1 : 0;
}

void CPersFile::Note_Claim() {
  if (!m_working || m_claimed_max == 0 || m_claim_reported) return;
  STOWEX_Report_Error(STOWEX_LEVEL_IO,
                      "File \"%s\" counts records up to %u, past the end of the file, which holds %u\n",
                      m_file_name, m_claimed_max, Highest());
  m_claim_reported = 1;
}

int CPersFile::Refuse_Swapped() {
  if (!m_swap_reported)
    STOWEX_Report_Error(STOWEX_LEVEL_IO,
                        "File \"%s\" is byte-swapped: no record is written to it until it is rewritten\n",
                        m_file_name);
  m_swap_reported = 1;
  return 0;
}

int CPersFile::Load_Record(uint32_t rec_num, char* rec_data, char* rec_extra, uint32_t rec_data_cap) {
  Note_Claim();
  if (!m_working || m_record_p == nullptr || rec_num == 0 ||
      rec_num > static_cast<uint64_t>(Highest()) + 3)
    return 0;
  return m_record_p->Load_Record(rec_num, rec_data, rec_extra, rec_data_cap);
}

int CPersFile::Save_Record(uint32_t rec_num, const char* rec_data, const char* rec_extra) {
  Note_Claim();
  if (!m_working || m_record_p == nullptr) return 0;
  if (Is_Swapped()) return Refuse_Swapped();
  if (m_save_file_again || rec_num == 0) return 0;
  // A number handed out by Get_Next_Free stays saveable even when earlier
  // saves failed and left the highest number behind it.
  if (rec_num > static_cast<uint64_t>(Highest()) + 3 && rec_num > m_last_handed) return 0;
  return m_record_p->Save_Record(rec_num, rec_data, rec_extra);
}

int CPersFile::Delete_Record(uint32_t rec_num) {
  Note_Claim();
  if (!m_working || m_record_p == nullptr) return 0;
  if (Is_Swapped()) return Refuse_Swapped();
  if (rec_num == 0 || rec_num > Highest()) return 0;
  if (!m_record_p->Slot_Usable()) return 0;
  m_record_header.deleted = 1;
  return m_record_p->Save_Header(rec_num);
}

int CPersFile::Slot_Past_End(uint32_t rec_num) {
  uint64_t off;
  if (!m_record_p->Slot_Offset(rec_num, &off)) return 1;
  int64_t size = m_h.size();
  return size < 0 || off >= static_cast<uint64_t>(size);
}

uint32_t CPersFile::Slots_Held() {
  if (!m_working || m_record_p == nullptr || !m_record_p->Slot_Usable()) return 0;
  int64_t size = m_h.size();
  if (size <= 0) return 0;
  uint64_t held = static_cast<uint64_t>(size - 1) / m_record_p->rec_data_length;
  return held > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(held);
}

void CPersFile::List_Free(uint32_t rec_num) {
  int n = m_deleted_array_size;
  if (m_deleted_sorted && n > 0 && m_deleted_array[n - 1] >= rec_num) m_deleted_sorted = 0;
  if (!m_deleted_sorted) {
    for (int i = 0; i < n; i++)
      if (m_deleted_array[i] == rec_num) return;
  }
  m_deleted_array(n) = rec_num;
  m_deleted_array_size = n + 1;
}

int CPersFile::Load_Next_Record(uint32_t* rec_num_p, char* rec_data, char* rec_extra,
                                uint32_t rec_data_cap) {
  Note_Claim();
  if (!m_working || m_record_p == nullptr) return 0;
  // Saves to a swapped file are refused; the forced rewrite converts it.
  if (Is_Swapped()) m_save_file_again = 1;
  int budget = PERS_MAX_FAILED_SLOTS;
  for (;;) {
    uint32_t n = *rec_num_p;
    int r = m_record_p->Load_Record(n, rec_data, rec_extra, rec_data_cap);
    if (r == MUST_SAVE_ALL_FILE_AGAIN) {
      m_save_file_again = 1;
      r = 1;
    }
    if (r == 0) {
      // The walk ends past the highest number and the end of the file; a
      // record saved beyond a gap of failed saves is still inside the file.
      if (n > static_cast<uint64_t>(Highest()) + 2 && Slot_Past_End(n)) return 0;
      if (--budget <= 0) return 0;
    } else if (m_record_header.deleted == 0) {
      return 1;
    }
    List_Free(n);
    if (n == UINT32_MAX) return 0;
    *rec_num_p = n + 1;
  }
}

uint32_t CPersFile::Get_Next_Free() {
  Note_Claim();
  uint32_t n;
  if (m_cur_deleted_array < m_deleted_array_size) {
    n = m_deleted_array[m_cur_deleted_array++];
  } else {
    // Past every number already handed out: a save that failed keeps its
    // number, and the record that holds it may still be saved later. Past
    // every slot the file holds, too: a slot the walk did not list may hold
    // a live record the header does not count, beyond where a walk gave up.
    uint32_t top = Highest() > m_last_handed ? Highest() : m_last_handed;
    uint32_t held = Slots_Held();
    if (held > top) top = held;
    if (top == UINT32_MAX) {
      // 0 is no record number: every save of it is refused.
      STOWEX_Report_Error(STOWEX_LEVEL_IO, "File \"%s\" has no record number left\n", m_file_name);
      return 0;
    }
    n = top + 1;
  }
  if (n > m_last_handed) m_last_handed = n;
  return n;
}

int CPersFile::Check_Forced_Save() {
  if (!m_save_file_again) return 0;
  Close();
  m_header.Clean();
  m_save_file_again = 0;
  if (!Open_Stream(OPEN_TEMPORARY) || !Setup_Opened()) {
    char tmp[PERS_MAX_FILENAME + 8];
    Temp_Name(tmp, sizeof tmp);
    STOWEX_Report_Error(STOWEX_LEVEL_IO, STOWEX_FILE_ERROR, tmp, static_cast<unsigned>(errno));
    m_h.close();
    return 1;
  }
  m_rewrite_pending = 1;
  return 1;
}

int CPersFile::Start_Forced_Save() {
  if (!m_working) return 0;
  m_save_file_again = 1;
  return Check_Forced_Save();
}

int CPersFile::End_Forced_Save() {
  if (!m_working || !m_rewrite_pending) return 0;
  return Commit_Rewrite();
}

int CPersFile::Commit_Rewrite() {
  char tmp[PERS_MAX_FILENAME + 8];
  char old[PERS_MAX_FILENAME + 8];
  Temp_Name(tmp, sizeof tmp);
  std::snprintf(old, sizeof old, "%s.old", m_file_name);
  // The new file is whole on the disk before it may replace the old one.
  if (m_h.sync() != 0) {
    STOWEX_Report_Error(STOWEX_LEVEL_IO, OUT_WRITE_FILE_ERROR, tmp, static_cast<unsigned>(errno));
    return 0;
  }
  // The predecessor gets its second name before the file's name moves on, so
  // that the file's name never stands empty.
  if (m_h.unlink(old) != 0 && errno != ENOENT)
    STOWEX_Report_Error(STOWEX_LEVEL_IO, "The file \"%s\" could not be removed, error = %u\n", old,
                        static_cast<unsigned>(errno));
  if (::link(m_file_name, old) != 0 && errno != ENOENT)
    STOWEX_Report_Error(STOWEX_LEVEL_IO, "The file \"%s\" could not be kept as \"%s\", error = %u\n",
                        m_file_name, old, static_cast<unsigned>(errno));
  if (m_h.rename(tmp, m_file_name) != 0) {
    STOWEX_Report_Error(STOWEX_LEVEL_IO,
                        "The file \"%s\" could not be renamed to \"%s\", error = %u\n", tmp,
                        m_file_name, static_cast<unsigned>(errno));
    return 0;
  }
  sync_folder_of(m_file_name);
  m_h.set_name(m_file_name);
  m_rewrite_pending = 0;
  return 1;
}

int CPersFile::Close() {
  if (!m_working) {
    m_h.close();
    return 0;
  }
  if (m_rewrite_pending && !Commit_Rewrite()) {
    char tmp[PERS_MAX_FILENAME + 8];
    Temp_Name(tmp, sizeof tmp);
    STOWEX_Report_Error(STOWEX_LEVEL_IO,
                        "The rewritten file stays as \"%s\"; \"%s\" keeps its earlier records\n",
                        tmp, m_file_name);
  }
  m_rewrite_pending = 0;
  m_working = 0;
  m_h.close();
  delete m_record_p;
  m_record_p = nullptr;
  m_deleted_array.Clean();
  m_deleted_array_size = 0;
  m_cur_deleted_array = 0;
  m_deleted_sorted = 1;
  m_last_handed = 0;
  return 1;
}

void CPersFile::Print_File() {
  m_header.Print_Data();
  if (!m_working) return;
  // The header's own number, even where the file could not hold it.
  uint32_t before = m_claimed_max > Highest() ? m_claimed_max : Highest();
  static char buffer[STOWEX_BUFFER_MAX_SIZE];
  uint32_t n = 1;
  uint32_t last = 0;
  while (Load_Next_Record(&n, buffer, nullptr, sizeof buffer)) {
    m_record_p->Print_Data();
    last = n;
    if (n == UINT32_MAX) break;
    n++;
  }
  if (last != before)
    std::printf("The file contains %u records, this value differs from the header's %u\n", last,
                before);
}

uint32_t CPersFile::Set_File_Code(uint32_t file_code) {
  uint32_t old = m_file_code;
  m_file_code = file_code;
  m_header.saved_file_code = file_code;
  return old;
}

void CPersFile::Set_Date_Reference(const char* date) {
  std::memcpy(m_header.date_reference, date, sizeof m_header.date_reference);
  if (m_working && !Is_Swapped()) {
    m_header.Set_Position(0);
    m_header.Write_Data(0);
  }
}

void CPersFile::Get_Date_Reference(char* date) {
  std::memcpy(date, m_header.date_reference, sizeof m_header.date_reference);
}
