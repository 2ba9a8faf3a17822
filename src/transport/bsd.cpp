#include "transport/bsd.h"

#include <cstdlib>
#include <cstring>

#define CLEAR 256  // table clear output code
#define FIRST 257  // first free entry
#define LAST 255
#define CHECK_GAP 10000  // input bytes between ratio checks
#define RATIO_SCALE_LOG 8
#define RATIO_SCALE (1 << RATIO_SCALE_LOG)
#define RATIO_MAX (0x7fffffff >> RATIO_SCALE_LOG)
#define MAXCODE(b) ((1u << (b)) - 1)
#define BADCODEM1 MAXCODE(15)
#define BSD_HASH(prefix, suffix, hshift) ((((uint32_t)(suffix)) << (hshift)) ^ (uint32_t)(prefix))
#define BSD_KEY(prefix, suffix) ((((uint32_t)(suffix)) << 16) + (uint32_t)(prefix))

namespace {

bsd_db* Db(void* state) { return static_cast<bsd_db*>(state); }

// Looks up (prefix, c). Returns the code on a hit; otherwise -1, with *slot
// the first slot of the probe sequence that holds no code in use, where the
// new string goes. An entry counts as in use only while its code is at most
// max_ent, so a clear needs no sweep of the table.
inline int Probe(const bsd_db* db, uint32_t max_ent, uint32_t prefix, unsigned c, uint32_t* slot) {
  uint32_t fcode = BSD_KEY(prefix, c);
  uint32_t hval = BSD_HASH(prefix, c, db->hshift);
  const bsd_dict* d = &db->dict[hval];
  if (d->codem1 >= max_ent) {
    *slot = hval;
    return -1;
  }
  if (d->fcode == fcode) return d->codem1 + 1;
  uint32_t disp = (hval == 0) ? 1 : hval;
  for (;;) {
    hval += disp;
    if (hval >= db->hsize) hval -= db->hsize;
    d = &db->dict[hval];
    if (d->codem1 >= max_ent) {
      *slot = hval;
      return -1;
    }
    if (d->fcode == fcode) return d->codem1 + 1;
  }
}

// Gives code max_ent + 1 to the string at slot. The slot that held the code
// before the last clear is invalidated, so a stale entry cannot match again.
inline void AddEntry(bsd_db* db, uint32_t max_ent, uint32_t slot, uint32_t fcode) {
  bsd_dict* byCode = &db->dict[max_ent + 1];
  if (db->dict[byCode->cptr].codem1 == max_ent) db->dict[byCode->cptr].codem1 = BADCODEM1;
  byCode->cptr = static_cast<uint16_t>(slot);
  db->dict[slot].codem1 = static_cast<uint16_t>(max_ent);
  db->dict[slot].fcode = fcode;
}

// Dictionary walk shared by the compressor and bsd_incomp: the compressor's
// rules with a sink for the codes.
template <typename Emit>
void Consume(bsd_db* db, const unsigned char* in, int len, uint32_t& max_ent, uint32_t& n_bits,
             Emit emit) {
  uint32_t ent = in[0];
  for (int i = 1; i < len; i++) {
    unsigned c = in[i];
    uint32_t slot;
    int code = Probe(db, max_ent, ent, c, &slot);
    if (code >= 0) {
      ent = static_cast<uint32_t>(code);
      continue;
    }
    emit(ent);
    if (max_ent < db->maxmaxcode) {
      if (max_ent >= MAXCODE(n_bits)) db->n_bits = static_cast<uint8_t>(++n_bits);
      AddEntry(db, max_ent, slot, BSD_KEY(ent, c));
      db->max_ent = ++max_ent;
      if (db->lens != nullptr) db->lens[max_ent] = static_cast<uint16_t>(db->lens[ent] + 1);
    }
    ent = c;
  }
  emit(ent);
}

}  // namespace

void* bsd_alloc(int decomp) {
  bsd_db* db = static_cast<bsd_db*>(std::calloc(1, sizeof(bsd_db)));
  if (db == nullptr) return nullptr;
  db->hsize = BSD_HSIZE;
  db->hshift = BSD_HSHIFT;
  db->maxbits = BSD_MAX_BITS;
  db->maxmaxcode = MAXCODE(BSD_MAX_BITS);
  db->dict = static_cast<bsd_dict*>(std::calloc(BSD_HSIZE, sizeof(bsd_dict)));
  if (decomp) db->lens = static_cast<uint16_t*>(std::calloc(MAXCODE(BSD_MAX_BITS) + 1, sizeof(uint16_t)));
  if (db->dict == nullptr || (decomp && db->lens == nullptr)) {
    bsd_free(db);
    return nullptr;
  }
  return db;
}

void* bsd_comp_alloc() { return bsd_alloc(0); }
void* bsd_decomp_alloc() { return bsd_alloc(1); }

void bsd_free(void* state) {
  bsd_db* db = Db(state);
  if (db == nullptr) return;
  std::free(db->dict);
  std::free(db->lens);
  std::free(db);
}

void bsd_clear(bsd_db* db) {
  db->clear_count++;
  db->max_ent = FIRST - 1;
  db->n_bits = BSD_INIT_BITS;
  db->ratio = 0;
  db->bytes_out = 0;
  db->in_count = 0;
  db->checkpoint = CHECK_GAP;
}

void bsd_reset(void* state) {
  bsd_db* db = Db(state);
  db->seqno = 0;
  bsd_clear(db);
  db->clear_count = 0;
}

// Once the dictionary is full, clears it when the ratio of the recent data got
// worse or fell below 1. Both ends run it after every message with the same
// counts, so they clear together even while messages travel uncompressed.
int bsd_check(bsd_db* db) {
  if (db->in_count < db->checkpoint) return 0;
  if (db->in_count >= RATIO_MAX || db->bytes_out >= RATIO_MAX) {
    db->in_count -= db->in_count / 4;
    db->bytes_out -= db->bytes_out / 4;
  }
  db->checkpoint = db->in_count + CHECK_GAP;
  if (db->max_ent >= db->maxmaxcode) {
    uint32_t new_ratio = db->in_count << RATIO_SCALE_LOG;
    if (db->bytes_out != 0) new_ratio /= db->bytes_out;
    if (new_ratio < db->ratio || new_ratio < 1 * RATIO_SCALE) {
      bsd_clear(db);
      return 1;
    }
    db->ratio = new_ratio;
  }
  return 0;
}

int bsd_init(void* state, int unit, int debug, int decomp) {
  bsd_db* db = Db(state);
  for (uint32_t i = 0; i < db->hsize; i++) {
    db->dict[i].codem1 = BADCODEM1;
    db->dict[i].cptr = 0;
    db->dict[i].fcode = 0;
  }
  if (decomp && db->lens != nullptr) {
    std::memset(db->lens, 0, (db->maxmaxcode + 1) * sizeof(uint16_t));
    for (int i = 0; i <= LAST; i++) db->lens[i] = 1;
  }
  db->unit = static_cast<uint8_t>(unit);
  db->debug = debug ? 1 : 0;
  bsd_reset(db);
  return 1;
}

int bsd_comp_init(void* state, int unit, int, int debug) { return bsd_init(state, unit, debug, 0); }

int bsd_decomp_init(void* state, int unit, int, int debug) { return bsd_init(state, unit, debug, 1); }

int bsd_compress(void* state, unsigned char* in, unsigned char* out, int len, int out_size) {
  bsd_db* db = Db(state);
  if (db == nullptr || in == nullptr || len <= 0) return 0;
  if (out == nullptr || out_size < 0) out_size = 0;
  uint32_t max_ent = db->max_ent;
  uint32_t n_bits = db->n_bits;
  uint32_t bitno = 32;  // bits above bitno in accm are waiting to be written
  uint32_t accm = 0;
  int olen = 0;  // bytes produced, whether they fitted or not

  auto putbyte = [&](uint32_t v) {
    if (olen < out_size) out[olen] = static_cast<unsigned char>(v);
    ++olen;
  };
  auto output = [&](uint32_t code) {
    bitno -= n_bits;
    accm |= code << bitno;
    do {
      putbyte(accm >> 24);
      accm <<= 8;
      bitno += 8;
    } while (bitno <= 24);
  };

  Consume(db, in, len, max_ent, n_bits, output);
  db->bytes_out += static_cast<uint32_t>(olen);
  db->in_count += static_cast<uint32_t>(len);
  if (bitno < 32) ++db->bytes_out;  // the partial last byte counts

  // The CLEAR goes with the old width and is not counted.
  if (bsd_check(db)) output(CLEAR);

  // Pad the last code's dribble bits with ones; no byte of ones alone.
  if (bitno != 32) putbyte((accm | (0xffu << (bitno - 8))) >> 24);

  // Widen as the decompressor will, as if there were no message boundary.
  if (max_ent >= MAXCODE(n_bits) && max_ent < db->maxmaxcode) db->n_bits++;

  db->seqno++;
  if (olen >= len) {
    db->incomp_count++;
    db->incomp_bytes += static_cast<uint32_t>(len);
  } else {
    db->comp_count++;
    db->comp_bytes += static_cast<uint32_t>(olen);
  }
  db->uncomp_count++;
  db->uncomp_bytes += static_cast<uint32_t>(len);
  return olen;
}

void bsd_incomp(void* state, unsigned char* data, int len) {
  bsd_db* db = Db(state);
  if (db == nullptr || data == nullptr || len <= 0) return;
  uint32_t max_ent = db->max_ent;
  uint32_t n_bits = db->n_bits;
  uint64_t bitno = 7;  // rounds the bit count up to whole bytes
  Consume(db, data, len, max_ent, n_bits, [&](uint32_t) { bitno += n_bits; });
  db->bytes_out += static_cast<uint32_t>(bitno / 8);
  db->in_count += static_cast<uint32_t>(len);
  (void)bsd_check(db);
  if (max_ent >= MAXCODE(n_bits) && max_ent < db->maxmaxcode) db->n_bits++;
  db->seqno++;
  db->incomp_count++;
  db->incomp_bytes += static_cast<uint32_t>(len);
  db->uncomp_count++;
  db->uncomp_bytes += static_cast<uint32_t>(len);
}

int bsd_decompress(void* state, unsigned char* in, int len, unsigned char* out, int out_size) {
  bsd_db* db = Db(state);
  if (db == nullptr || db->lens == nullptr || len < 0 || (len > 0 && in == nullptr))
    return DECOMP_FATALERROR;
  if (out == nullptr || out_size < 0) out_size = 0;
  uint32_t max_ent = db->max_ent;
  uint32_t n_bits = db->n_bits;
  uint32_t tgtbitno = 32 - n_bits;  // bitno once a whole code is in accm
  uint32_t bitno = 32;
  uint32_t accm = 0;
  uint32_t oldcode = CLEAR;
  int written = 0;
  uint32_t explen = 0;  // decoded bytes, for the ratio counts
  uint32_t ilen = static_cast<uint32_t>(len);

  for (int i = 0; i < len; i++) {
    bitno -= 8;
    accm |= static_cast<uint32_t>(in[i]) << bitno;
    if (tgtbitno < bitno) continue;
    uint32_t incode = accm >> tgtbitno;
    accm <<= n_bits;
    bitno += n_bits;

    if (incode == CLEAR) {
      // The peer clears only after a message's last code.
      if (i != len - 1) return DECOMP_FATALERROR;
      bsd_clear(db);
      explen = ilen = 0;
      break;
    }
    if (incode > max_ent + 2 || incode > db->maxmaxcode || (incode > max_ent && oldcode == CLEAR))
      return DECOMP_FATALERROR;

    // A code not yet defined is the string of the previous code plus its
    // own first byte (the KwKwK case).
    uint32_t finchar;
    int extra;
    if (incode > max_ent) {
      finchar = oldcode;
      extra = 1;
    } else {
      finchar = incode;
      extra = 0;
    }
    int codelen = db->lens[finchar];
    if (codelen < 1 || codelen + extra > out_size - written) return DECOMP_FATALERROR;
    explen += static_cast<uint32_t>(codelen + extra);

    // Write the string back to front from its chain of prefixes; a chain
    // that does not match the recorded length is refused, never followed.
    unsigned char* p = out + written + codelen;
    int left = codelen;
    while (finchar > LAST) {
      const bsd_dict* d = &db->dict[db->dict[finchar].cptr];
      if (--left <= 0 || d->codem1 != finchar - 1) return DECOMP_FATALERROR;
      *--p = static_cast<unsigned char>(d->fcode >> 16);
      finchar = d->fcode & 0xffff;
    }
    if (--left != 0) return DECOMP_FATALERROR;
    *--p = static_cast<unsigned char>(finchar);
    written += codelen;
    if (extra) out[written++] = static_cast<unsigned char>(finchar);

    // Every code after a message's first adds (previous string, first byte).
    if (oldcode != CLEAR && max_ent < db->maxmaxcode) {
      uint32_t fcode = BSD_KEY(oldcode, finchar);
      uint32_t hval = BSD_HASH(oldcode, finchar, db->hshift);
      if (db->dict[hval].codem1 < max_ent) {
        uint32_t disp = (hval == 0) ? 1 : hval;
        do {
          hval += disp;
          if (hval >= db->hsize) hval -= db->hsize;
        } while (db->dict[hval].codem1 < max_ent);
      }
      AddEntry(db, max_ent, hval, fcode);
      db->max_ent = ++max_ent;
      db->lens[max_ent] = static_cast<uint16_t>(db->lens[oldcode] + 1);
      if (max_ent >= MAXCODE(n_bits) && max_ent < db->maxmaxcode) {
        db->n_bits = static_cast<uint8_t>(++n_bits);
        tgtbitno = 32 - n_bits;
      }
    }
    oldcode = incode;
  }

  // Same counts as the compressor kept, so both check the ratio alike.
  db->bytes_out += ilen;
  db->in_count += explen;
  (void)bsd_check(db);
  db->seqno++;
  db->comp_count++;
  db->comp_bytes += ilen;
  db->uncomp_count++;
  db->uncomp_bytes += explen;
  return written;
}
