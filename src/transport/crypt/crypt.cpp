/*
 * Enciphers and deciphers message parts in place with IDEA under a fresh key per message, and
 * keeps the RSA keys that can wrap that key. For RSA, crypt_init must come first: it loads the own
 * key record from the key file and sets init_value to 0, while crypt_set_keys fills the list of
 * peer keys. A ciphered part is a header with the message key, raw or wrapped, then the padded
 * ciphertext, and the receiver rebuilds its key schedules from that header. The schedules EK and
 * DK and the work area are shared, so calls must not overlap.
 */
#include "transport/crypt/crypt.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "common/bytes.h"
#include "common/common.h"
#include "transport/crypt/rsaglue1.h"

// These hold whichever key was expanded last: the pass phrase key while the key file is handled, a
// message key afterwards. Code that needs a particular key has to expand it again first.
unsigned short EK[IDEAKEYLEN];
unsigned short DK[IDEAKEYLEN];
// 0 only while the own key record is loaded; any other value makes RsaWrap and RsaUnwrap refuse.
unsigned short init_value = 11;
uint32_t this_equip = 0;
unsigned char Actual_Key[KEY_DATA_LEN];
unsigned char Future_Key[KEY_DATA_LEN];
_KEY_NODE* Frst_KEY_NODE = nullptr;

namespace {

// Offsets within a key record.
const int kMark = 0;
// A record starts with two equal marks when it is valid, then eight date characters, then from
// byte 16 the RSA numbers at a fixed stride, in the order of the enum below.
const int kMarkValidate = 4;
const int kDate = 8;
const int kNumbers = 16;
const int kNumberLen = MAX_UNIT_PRECISION * 4;
enum { kModulus, kPublic, kPrivate, kPrimeP, kPrimeQ, kInverseU };

// Work area for enciphering (the plain text is copied once).
unsigned char g_work[MAX_BUFF_LEN + IDEABLOCKSIZE];

// Rounds up to whole 8-byte cipher blocks: 13 gives 16, while 16 and 0 stay as they are.
int Padded(int len) { return (len + 7) & ~7; }

// The environment is looked up once and the answer kept, so a later change to the variable has no
// effect in this process.
bool CryptEnvPresent() {
  static int present = -1;
  if (present < 0) present = std::getenv("CRYPT") != nullptr ? 1 : 0;
  return present == 1;
}

bool RecordValid(const unsigned char* rec) {
  return get_le32(rec + kMark) == get_le32(rec + kMarkValidate);
}

void RecordNumber(const unsigned char* rec, int which, unitptr out) {
  const unsigned char* p = rec + kNumbers + which * kNumberLen;
  for (int i = 0; i < MAX_UNIT_PRECISION; i++) out[i] = get_le32(p + 4 * i);
}

// 64 bytes of units, little-endian, to a number and back.
void From64(unitptr r, const unsigned char* p) {
  mp_burn(r);
  for (int i = 0; i < 16; i++) r[i] = get_le32(p + 4 * i);
}

void To64(unsigned char* p, const unit* r) {
  for (int i = 0; i < 16; i++) put_le32(p + 4 * i, r[i]);
}

// The own RSA numbers, copied out of Actual_Key for one operation. The destructor burns them, so
// each return path after construction clears the private parts.
struct OwnKey {
  unit n[MAX_UNIT_PRECISION], e[MAX_UNIT_PRECISION], d[MAX_UNIT_PRECISION];
  unit p[MAX_UNIT_PRECISION], q[MAX_UNIT_PRECISION], u[MAX_UNIT_PRECISION];
  OwnKey() {
    RecordNumber(Actual_Key, kModulus, n);
    RecordNumber(Actual_Key, kPublic, e);
    RecordNumber(Actual_Key, kPrivate, d);
    RecordNumber(Actual_Key, kPrimeP, p);
    RecordNumber(Actual_Key, kPrimeQ, q);
    RecordNumber(Actual_Key, kInverseU, u);
  }
  ~OwnKey() {
    for (unitptr x : {n, e, d, p, q, u}) mp_burn(x);
  }
};

// Key and check field (18 bytes) under the own private key, then its first
// 60 bytes under the receiver's public key: 64 bytes of the second result
// and bytes 60-63 of the first into out (68 bytes).
bool RsaWrap(uint32_t dest, const unsigned char* keyverif, unsigned char* out) {
  if (init_value != 0) return false;
  _KEY_NODE* node = crypt_search_dest(dest);
  if (node == nullptr) return false;
  OwnKey own;
  unit x1[MAX_UNIT_PRECISION] = {0}, x2[MAX_UNIT_PRECISION] = {0};
  unsigned char x1b[64];
  unsigned char kv[KEY_CRYPTED_SIZE];
  std::memcpy(kv, keyverif, sizeof kv);
  bool ok = rsa_private_encrypt(x1, kv, KEY_CRYPTED_SIZE, own.e, own.d, own.p, own.q, own.u, own.n) == 0;
  if (ok) {
    To64(x1b, x1);
    // An RSA message must be smaller than the modulus, so the 64-byte first result cannot go in
    // whole. 60 bytes are enciphered and the remaining 4 travel beside them, giving 64 + 4 = 68
    // bytes.
    ok = rsa_public_encrypt(x2, x1b, 60, node->exponent, node->modulus) == 0;
  }
  if (ok) {
    To64(out, x2);
    std::memcpy(out + 64, x1b + 60, 4);
  }
  mp_burn(x1);
  mp_burn(x2);
  std::memset(x1b, 0, sizeof x1b);
  std::memset(kv, 0, sizeof kv);
  return ok;
}

// Undoes RsaWrap in reverse: the own private key recovers 60 bytes, the 4 bytes carried alongside
// complete the 64-byte block, and the sender's public key opens that. Each step must yield its
// exact length, and keyverif is written only when both do.
bool RsaUnwrap(uint32_t sender, const unsigned char* in, unsigned char* keyverif) {
  if (init_value != 0) return false;
  _KEY_NODE* node = crypt_search_dest(sender);
  if (node == nullptr) return false;
  OwnKey own;
  unit x[MAX_UNIT_PRECISION];
  unsigned char buf[MAX_BYTE_PRECISION];
  From64(x, in);
  bool ok = rsa_private_decrypt(buf, x, own.e, own.d, own.p, own.q, own.u, own.n) == 60;
  if (ok) {
    std::memcpy(buf + 60, in + 64, 4);
    From64(x, buf);
    ok = rsa_public_decrypt(buf, x, node->exponent, node->modulus) == KEY_CRYPTED_SIZE;
  }
  if (ok) std::memcpy(keyverif, buf, KEY_CRYPTED_SIZE);
  mp_burn(x);
  std::memset(buf, 0, sizeof buf);
  return ok;
}

// The chaining start value is the first four subkeys of the enciphering schedule, so it never
// travels with the data. This is why DataDecrypt needs ek as well as dk.
void LoadIv(const unsigned short* ek, unsigned char* iv) {
  for (int i = 0; i < 4; i++) put_le16(iv + 2 * i, ek[i]);
}

}  // namespace

void hiloswap(unsigned char* area, int len) {
  for (int i = 0, j = len - 1; i < j; i++, j--) {
    unsigned char t = area[i];
    area[i] = area[j];
    area[j] = t;
  }
}

// Cipher keys, key-file keys and RSA padding come from the system's random
// source rather than the seeded process generator, whose output follows from
// the time and the pass phrase. The bytes' layout is unchanged.
namespace {

void L_System_Random(unsigned char* p, size_t n) {
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues until the whole area is filled.
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No system source: fall back to the process generator rather than
      // leave the bytes unset.
      for (; n > 0; n--) *p++ = static_cast<unsigned char>(std::rand() & 0xFF);
      return;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace

void Random_Area(void* area, int len) {
  if (len < 2) return;
  // Fills whole pairs of bytes: a length of 7 sets 6 bytes and leaves the last one unchanged.
  L_System_Random(static_cast<unsigned char*>(area), static_cast<size_t>(len / 2) * 2);
}

unsigned char cryptRandByte() {
  unsigned char b;
  L_System_Random(&b, 1);
  return b;
}

// CBC chaining: each block is XORed with the previous ciphertext block before it is enciphered. in
// and out may be the same area, because a block is read completely before its place is written.
// Bytes after the last whole block are not processed, so callers pad first.
void DataEncrypt(const unsigned short* ek, const unsigned char* in, unsigned char* out, int len) {
  unsigned char iv[IDEABLOCKSIZE], blk[IDEABLOCKSIZE];
  LoadIv(ek, iv);
  for (int off = 0; off + IDEABLOCKSIZE <= len; off += IDEABLOCKSIZE) {
    for (int k = 0; k < IDEABLOCKSIZE; k++) blk[k] = in[off + k] ^ iv[k];
    ideaCipher(blk, out + off, ek);
    std::memcpy(iv, out + off, IDEABLOCKSIZE);
  }
}

void DataDecrypt(const unsigned short* ek, const unsigned short* dk, const unsigned char* in,
                 unsigned char* out, int len) {
  // Unlike enciphering, the block decipherments of CBC do not depend on one
  // another, so a run of blocks goes through the cipher together and is
  // chained afterwards. The ciphertext is copied first: in and out may meet.
  const int kRun = 32;
  unsigned char iv[IDEABLOCKSIZE], c[kRun * IDEABLOCKSIZE], blk[kRun * IDEABLOCKSIZE];
  LoadIv(ek, iv);
  int blocks = len > 0 ? len / IDEABLOCKSIZE : 0;
  for (int off = 0; blocks > 0;) {
    int n = blocks < kRun ? blocks : kRun;
    int bytes = n * IDEABLOCKSIZE;
    std::memcpy(c, in + off, static_cast<size_t>(bytes));
    ideaCipherBlocks(c, blk, n, dk);
    for (int k = 0; k < IDEABLOCKSIZE; k++) out[off + k] = blk[k] ^ iv[k];
    for (int k = IDEABLOCKSIZE; k < bytes; k++) out[off + k] = blk[k] ^ c[k - IDEABLOCKSIZE];
    // The last ciphertext block of this run chains into the next one. With 40 blocks, the runs are
    // 32 and 8, and block 32 is XORed with ciphertext block 31.
    std::memcpy(iv, c + bytes - IDEABLOCKSIZE, IDEABLOCKSIZE);
    off += bytes;
    blocks -= n;
  }
}

int crypt_encrypt_data(unsigned int foreign_dest, char* bufptr, unsigned short encr_method,
                       unsigned short pos_encrypted, unsigned short buflen) {
  // Returns by how many bytes the part grew, 0 when it was left as it is, or -1 when refused.
  // bufptr needs room for that growth beyond buflen: 13 plain bytes become the header plus 16, so
  // the result is the header length plus 3.
  if (encr_method != IDEA_DIRECT && encr_method != IDEA_ENCRYPT && encr_method != RSA_ENCRYPT)
    return -1;
  if (pos_encrypted > buflen || buflen - pos_encrypted > MAX_BUFF_LEN) {
    COMMON_Put_Syslog_Message(VORN_ERR_INTERNAL_ERROR, "Cannot cipher %d bytes: at most %d",
                              buflen - pos_encrypted, MAX_BUFF_LEN);
    return -1;
  }
  if (encr_method == IDEA_ENCRYPT && !CryptEnvPresent()) return 0;
  unsigned char* p = reinterpret_cast<unsigned char*>(bufptr) + pos_encrypted;
  int plain = buflen - pos_encrypted;
  int padded = Padded(plain);
  // The plain text moves to the work area because the header is written over its start before the
  // ciphertext is put back. Zero padding makes the last block whole; the true length goes into the
  // header.
  std::memcpy(g_work, p, static_cast<size_t>(plain));
  std::memset(g_work + plain, 0, static_cast<size_t>(padded - plain));

  unsigned char key[IDEAKEYSIZE + 2];
  Random_Area(key, IDEAKEYSIZE);
  key[IDEAKEYSIZE] = key[2];  // the check field follows the key
  key[IDEAKEYSIZE + 1] = key[3];
  ideaExpandKey(key, EK);
  DataEncrypt(EK, g_work, g_work, padded);

  int hdr;
  if (encr_method == IDEA_DIRECT) {
    hdr = CRYPT_DIRECT_HEADER_LEN;
    put_le16(p, static_cast<uint16_t>(plain));
    std::memcpy(p + 2, key, IDEAKEYSIZE + 2);
  } else {
    uint16_t mark = encr_method == IDEA_ENCRYPT ? IDEA_METHOD_MARK : RSA_METHOD_MARK;
    unsigned char wrapped[CRYPT_HEADER_SIZE - 8];
    bool rsa = encr_method == RSA_ENCRYPT && RsaWrap(foreign_dest, key, wrapped);
    put_le16(p, mark);
    // This word tells the receiver which layout follows: nonzero names the sender whose public key
    // opens the 68 wrapped bytes, 0 means the key and its check field follow directly.
    put_le32(p + 2, rsa ? this_equip : 0);
    put_le16(p + 6, static_cast<uint16_t>(plain));
    if (rsa) {
      hdr = CRYPT_HEADER_SIZE;
      std::memcpy(p + 8, wrapped, sizeof wrapped);
    } else {
      hdr = CRYPT_IDEA_HEADER_LEN;
      std::memcpy(p + 8, key, IDEAKEYSIZE + 2);
    }
    std::memset(wrapped, 0, sizeof wrapped);
  }
  std::memcpy(p + hdr, g_work, static_cast<size_t>(padded));
  std::memset(key, 0, sizeof key);
  std::memset(g_work, 0, static_cast<size_t>(padded));
  return hdr + padded - plain;
}

int crypt_decrypt_data(unsigned int, char* bufptr, unsigned short encr_method,
                       unsigned short pos_encrypted, unsigned short buflen) {
  // Returns how many bytes the part shrank, 0 when it was not enciphered, or CRYPT_BAD_FRAME when
  // the lengths do not fit. On success the plain text starts at pos_encrypted, where the header
  // was.
  if (pos_encrypted > buflen) return CRYPT_BAD_FRAME;
  unsigned char* p = reinterpret_cast<unsigned char*>(bufptr) + pos_encrypted;
  int avail = buflen - pos_encrypted;
  unsigned char key[IDEAKEYSIZE + 2];
  int hdr, plain;
  bool ok;
  switch (encr_method) {
    case IDEA_DIRECT:
      if (avail < CRYPT_DIRECT_HEADER_LEN) return CRYPT_BAD_FRAME;
      hdr = CRYPT_DIRECT_HEADER_LEN;
      plain = get_le16(p);
      std::memcpy(key, p + 2, sizeof key);
      ok = true;
      break;
    case IDEA_ENCRYPT:
    case RSA_ENCRYPT:
      // The sending side leaves such data unchanged when its CRYPT variable is not set, so a
      // missing mark means plain text, not an error.
      if (encr_method == IDEA_ENCRYPT && avail >= 2 && get_le16(p) != IDEA_METHOD_MARK) return 0;
      if (avail < CRYPT_IDEA_HEADER_LEN) return CRYPT_BAD_FRAME;
      plain = get_le16(p + 6);
      if (encr_method == RSA_ENCRYPT && get_le32(p + 2) != 0) {
        if (avail < CRYPT_HEADER_SIZE) return CRYPT_BAD_FRAME;
        hdr = CRYPT_HEADER_SIZE;
        ok = RsaUnwrap(get_le32(p + 2), p + 8, key);
      } else {
        hdr = CRYPT_IDEA_HEADER_LEN;
        std::memcpy(key, p + 8, sizeof key);
        ok = true;
      }
      break;
    default:
      return CRYPT_BAD_FRAME;
  }
  int padded = Padded(plain);
  // The plain length comes from the message itself, so it is held against the bytes really present
  // before anything is deciphered or cleared.
  if (hdr + padded > avail) {
    std::memset(key, 0, sizeof key);
    return CRYPT_BAD_FRAME;
  }
  // Bytes 2 and 3 of the key are repeated after it, which exposes a wrongly unwrapped key. ok is
  // tested first because a failed RsaUnwrap leaves key unset. On a mismatch the plain area is
  // zeroed, yet the size change returned is the same as on success.
  ok = ok && key[IDEAKEYSIZE] == key[2] && key[IDEAKEYSIZE + 1] == key[3];
  if (ok) {
    ideaExpandKey(key, EK);
    ideaInvertKey(EK, DK);
    DataDecrypt(EK, DK, p + hdr, p + hdr, padded);
    // The two ranges overlap whenever the plain text is longer than the header, hence memmove.
    std::memmove(p, p + hdr, static_cast<size_t>(plain));
  } else {
    std::memset(p, 0, static_cast<size_t>(plain));
  }
  std::memset(key, 0, sizeof key);
  return hdr + padded - plain;
}

// ---- key file and peer keys (methods 1 and 2) -------------------------------

void crypt_gen_EKDK(char* pass_phrase) {
  // Each pass phrase byte is raised by one and missing positions become 1, so "ab" gives 98, 99
  // and then ones. Characters beyond IDEAKEYSIZE do not count.
  unsigned char key[IDEAKEYSIZE];
  size_t len = pass_phrase != nullptr ? std::strlen(pass_phrase) : 0;
  for (size_t i = 0; i < IDEAKEYSIZE; i++)
    key[i] = static_cast<unsigned char>((i < len ? static_cast<unsigned char>(pass_phrase[i]) : 0) + 1);
  ideaExpandKey(key, EK);
  ideaInvertKey(EK, DK);
  std::memset(key, 0, sizeof key);
}

namespace {

// The first four bytes of a text as a 32-bit number (zeros after its end).
uint32_t First4(const char* text) {
  unsigned char b[4] = {0, 0, 0, 0};
  for (int i = 0; text != nullptr && i < 4 && text[i] != '\0'; i++) b[i] = static_cast<unsigned char>(text[i]);
  return get_le32(b);
}

// Needs EK and DK to hold the pass phrase key. A wrong pass phrase is not noticed here; it shows
// when the caller compares the record's marks.
bool ReadRecord(FILE* f, long offset, unsigned char* rec) {
  if (std::fseek(f, offset, SEEK_SET) != 0) return false;
  if (std::fread(rec, 1, KEY_DATA_LEN, f) != KEY_DATA_LEN) return false;
  DataDecrypt(EK, DK, rec, rec, KEY_DATA_LEN);
  return true;
}

bool WriteRecord(FILE* f, long offset, const unsigned char* rec) {
  // Enciphers into a copy so the caller's record stays readable, and flushes so that a write error
  // is reported here and not lost at close.
  unsigned char copy[KEY_DATA_LEN];
  DataEncrypt(EK, rec, copy, KEY_DATA_LEN);
  bool ok = std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(copy, 1, KEY_DATA_LEN, f) == KEY_DATA_LEN &&
            std::fflush(f) == 0;
  std::memset(copy, 0, sizeof copy);
  return ok;
}

// The record's date "%2d%2d%4d" (day, month, year) at the current time of
// day, not later than now.
bool DateReached(const unsigned char* rec) {
  // Fixed columns: a scanf of "%2d%2d%4d" would let a space-padded field
  // borrow digits from the next one.
  auto field = [rec](int at, int width) {
    char text[5] = {0, 0, 0, 0, 0};
    std::memcpy(text, rec + kDate + at, static_cast<size_t>(width));
    return std::atoi(text);
  };
  int day = field(0, 2), month = field(2, 2), year = field(4, 4);
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1900) return false;
  std::time_t now = std::time(nullptr);
  std::tm tm;
  localtime_r(&now, &tm);
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = year - 1900;
  // Lets mktime decide whether daylight saving applies on that date. Because the time of day is
  // the current one, a record dated today already counts as reached.
  tm.tm_isdst = -1;
  std::time_t when = std::mktime(&tm);
  return when != static_cast<std::time_t>(-1) && when <= now;
}

// Result codes: 9 for a record that cannot be read, 10 for marks that differ, 5 for a failed
// write, 11 for a first word of zero, 0 for success.
unsigned short InitFile(FILE* f, char* equip, char* new_pass_phrase) {
  this_equip = First4(equip);
  if (!ReadRecord(f, 0, Actual_Key)) return 9;
  if (!RecordValid(Actual_Key)) return 10;
  if (!ReadRecord(f, KEY_FILE_NEXT_OFFSET, Future_Key)) return 9;
  if (RecordValid(Future_Key) && DateReached(Future_Key)) {
    // The future record is written over the actual one before its own place is overwritten. If the
    // process stops between the two writes, the next start still finds it valid and repeats the
    // change.
    if (!WriteRecord(f, 0, Future_Key)) return 5;
    std::memcpy(Actual_Key, Future_Key, KEY_DATA_LEN);
    Random_Area(Future_Key, KEY_DATA_LEN);
    // Random bytes could happen to form two equal marks. Storing the complement of the first mark
    // as the second makes them differ for certain, so the used-up record is not taken as a key
    // again.
    if (RecordValid(Future_Key)) put_le32(Future_Key + kMarkValidate, ~get_le32(Future_Key + kMark));
    if (!WriteRecord(f, KEY_FILE_NEXT_OFFSET, Future_Key)) return 5;
  }
  if (get_le32(Actual_Key) == 0) return 11;
  if (new_pass_phrase != nullptr && new_pass_phrase[0] != '\0') {
    // Both records are in memory by now, so the schedules can change to the new pass phrase and
    // the file is rewritten under it.
    crypt_gen_EKDK(new_pass_phrase);
    if (!WriteRecord(f, 0, Actual_Key) || !WriteRecord(f, KEY_FILE_NEXT_OFFSET, Future_Key)) return 5;
  }
  return 0;
}

}  // namespace

unsigned short crypt_init(char* key_file, char* equip, char* pass_phrase, char* new_pass_phrase) {
  std::srand(static_cast<unsigned>(std::time(nullptr)) + First4(pass_phrase));
  SetFileAttributes(key_file, FILE_ATTRIBUTE_NORMAL);
  FILE* f = key_file != nullptr ? std::fopen(key_file, "r+b") : nullptr;
  if (f == nullptr) return 6;
  crypt_gen_EKDK(pass_phrase);
  unsigned short result = InitFile(f, equip, new_pass_phrase);
  std::fclose(f);
  SetFileAttributes(key_file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  if (result != 0) return result;
  set_precision(18);
  // Set last, so RSA stays refused after any failure above.
  init_value = 0;
  return 0;
}

void crypt_end() {
  while (Frst_KEY_NODE != nullptr) {
    _KEY_NODE* next = Frst_KEY_NODE->next;
    std::memset(Frst_KEY_NODE, 0, sizeof *Frst_KEY_NODE);
    std::free(Frst_KEY_NODE);
    Frst_KEY_NODE = next;
  }
  if (init_value == 0) {
    std::memset(Actual_Key, 0, sizeof Actual_Key);
    std::memset(Future_Key, 0, sizeof Future_Key);
    std::memset(EK, 0, sizeof EK);
    std::memset(DK, 0, sizeof DK);
    init_value = 11;  // the zeroed keys must not be used for RSA
  }
}

_KEY_NODE* crypt_search_dest(uint32_t destination) {
  for (_KEY_NODE* n = Frst_KEY_NODE; n != nullptr; n = n->next)
    if (n->destination == destination) return n;
  return nullptr;
}

_KEY_NODE* crypt_new_key_node(uint32_t destination) {
  // Zeroed and put at the head of the list, which owns it until crypt_end. Duplicates are not
  // looked for, so callers search first, as crypt_set_keys does.
  _KEY_NODE* n = static_cast<_KEY_NODE*>(std::calloc(1, sizeof(_KEY_NODE)));
  if (n == nullptr) return nullptr;
  n->destination = destination;
  n->next = Frst_KEY_NODE;
  Frst_KEY_NODE = n;
  return n;
}

void crypt_set_keys(char* table) {
  const unsigned char* e = reinterpret_cast<const unsigned char*>(table);
  for (int i = 0; i < MAX_PEER_KEYS; i++, e += STR_DS_KEY_LEN) {
    uint32_t dest = get_le32(e);
    // Destination 0 ends the table early. An entry holds the destination at 0, the modulus at 4
    // and the exponent at 68; a peer already listed gets its key replaced in place.
    if (dest == 0) break;
    _KEY_NODE* n = crypt_search_dest(dest);
    if (n == nullptr) n = crypt_new_key_node(dest);
    if (n == nullptr) break;
    From64(n->modulus, e + 4);
    for (int k = 16; k < MAX_UNIT_PRECISION; k++) n->modulus[k] = 0;
    std::memset(n->exponent, 0, sizeof n->exponent);
    n->exponent[0] = get_le32(e + 68);
  }
}

int crypt_get_public_key(unsigned short which, char* out_chars) {
  unsigned char* out = reinterpret_cast<unsigned char*>(out_chars);
  // The area is cleared first, so a key that is not available comes back as zeros with the usual
  // length. The date is reordered to year, month, day, and stays zero for a peer key.
  std::memset(out, 0, STR_QV_KEY_LEN);
  if (which <= 1) {
    const unsigned char* rec = which == 0 ? Actual_Key : Future_Key;
    if (init_value != 0 || !RecordValid(rec)) return STR_QV_KEY_LEN;
    const unsigned char* d = rec + kDate;  // day, month, year
    std::memcpy(out, d + 4, 4);
    std::memcpy(out + 4, d + 2, 2);
    std::memcpy(out + 6, d, 2);
    put_le32(out + 8, this_equip);
    std::memcpy(out + 12, rec + kNumbers + kModulus * kNumberLen, 64);
    std::memcpy(out + 76, rec + kNumbers + kPublic * kNumberLen, 4);
  } else if (which == 2 && Frst_KEY_NODE != nullptr) {
    put_le32(out + 8, Frst_KEY_NODE->destination);
    To64(out + 12, Frst_KEY_NODE->modulus);
    put_le32(out + 76, Frst_KEY_NODE->exponent[0]);
  }
  return STR_QV_KEY_LEN;
}

unsigned short crypt_host_error(unsigned int, unsigned short code) { return code; }
unsigned short crypt_error(unsigned short code) { return code; }
int crypt_idea_header_len() { return 28; }
int SetFileAttributes(char*, int) { return 1; }
