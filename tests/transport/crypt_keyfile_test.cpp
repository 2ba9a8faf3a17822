/*
 * Checks how a key file on disk becomes the active RSA key pair and how that pair then protects a
 * message. Key records are built in memory, encrypted under a key made from a pass phrase and
 * written to a temporary file, which crypt_init then loads. The tests read results from its return
 * code, from the library's globals and by decrypting the file again. Those globals outlive a test,
 * so the fixture resets them after each one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "transport/crypt/crypt.h"
#include "transport/crypt/mpilib.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Fills number slot `which` of a record, lowest byte first, by walking the hex digits from the
// last to the first. "10001" puts its digits at bits 0, 4, 8, 12 and 16, giving bytes 01 00 01.
// Digits are ORed in, so the slot must be zero beforehand.
void PutHex(unsigned char* rec, int which, const std::string& hex) {
  unsigned char* p = rec + 16 + which * MAX_UNIT_PRECISION * 4;
  int bit = 0;
  for (int i = static_cast<int>(hex.size()) - 1; i >= 0; i--, bit += 4) {
    char c = hex[static_cast<size_t>(i)];
    unsigned v = static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    p[bit / 8] = static_cast<unsigned char>(p[bit / 8] | (v << (bit % 8)));
  }
}

// The 511-bit test key of the multiprecision tests (p = 2^255 - 19,
// q = 2^256 - 189, e = 65537), as a key-file record.
Bytes KeyRecord(uint32_t mark, const char* date) {
  Bytes rec(KEY_DATA_LEN, 0);
  put_le32(rec.data(), mark);
  // The mark is stored twice because a record counts as valid only when its first two words agree.
  put_le32(rec.data() + 4, mark);
  // Eight characters without a terminator: day and month in two each, padded with a space, then
  // the year. "15 62020" is 15 June 2020.
  std::memcpy(rec.data() + 8, date, 8);
  PutHex(rec.data(), 0,
         "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff8e"
         "8000000000000000000000000000000000000000000000000000000000000e07");
  PutHex(rec.data(), 1, "10001");
  PutHex(rec.data(), 2,
         "67bd984267bd984267bd984267bd984267bd984267bd984267bd984267bd97e5"
         "3366cc993366cc993366cc993366cc993366cc993366cc993366cc993366d8a1");
  PutHex(rec.data(), 3, "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  PutHex(rec.data(), 4, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff43");
  PutHex(rec.data(), 5, "47348e691cd239a47348e691cd239a47348e691cd239a47348e691cd239a4700");
  return rec;
}

// The file key: the pass phrase's first 16 characters, each plus 1.
void FileKey(const char* phrase, unsigned short* ek, unsigned short* dk) {
  unsigned char key[16];
  size_t n = std::strlen(phrase);
  // A short phrase is filled up with bytes of value 1: "pp" gives 0x71 0x71 and then fourteen
  // 0x01.
  for (size_t i = 0; i < 16; i++) key[i] = static_cast<unsigned char>((i < n ? phrase[i] : 0) + 1);
  ideaExpandKey(key, ek);
  ideaInvertKey(ek, dk);
}

// Gives each test its own key file, with helpers to write it, load it and decrypt it independently
// of crypt_init.
class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velta_keyfile_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = tmpl;
  }
  void TearDown() override {
    crypt_end();
    // Loading the test key lowers the global precision to 18; later tests in the process need the
    // full width back.
    set_precision(MAX_UNIT_PRECISION);
    std::remove(path_.c_str());
  }
  void Write(const char* phrase, const Bytes& current, const Bytes& next) {
    unsigned short ek[IDEAKEYLEN], dk[IDEAKEYLEN];
    FileKey(phrase, ek, dk);
    Bytes file(KEY_FILE_NEXT_OFFSET + KEY_DATA_LEN, 0);
    // Each record is encrypted in a call of its own, so Read can decrypt either one without the
    // other.
    DataEncrypt(ek, current.data(), file.data(), KEY_DATA_LEN);
    DataEncrypt(ek, next.data(), file.data() + KEY_FILE_NEXT_OFFSET, KEY_DATA_LEN);
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
  }
  Bytes Read(const char* phrase, long offset) {
    unsigned short ek[IDEAKEYLEN], dk[IDEAKEYLEN];
    FileKey(phrase, ek, dk);
    Bytes rec(KEY_DATA_LEN);
    FILE* f = std::fopen(path_.c_str(), "rb");
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_NE(f, nullptr);
    std::fseek(f, offset, SEEK_SET);
    EXPECT_EQ(std::fread(rec.data(), 1, KEY_DATA_LEN, f), static_cast<size_t>(KEY_DATA_LEN));
    std::fclose(f);
    DataDecrypt(ek, dk, rec.data(), rec.data(), KEY_DATA_LEN);
    return rec;
  }
  unsigned short Init(const char* phrase, const char* new_phrase = nullptr) {
    std::string p = phrase, e = "EQ01";
    std::string np = new_phrase ? new_phrase : "";
    // crypt_init takes writable strings, hence the local copies. No new phrase is passed as null,
    // not as an empty string.
    return crypt_init(&path_[0], &e[0], &p[0], new_phrase ? &np[0] : nullptr);
  }
  std::string path_;
};

// The first word is 0x21212121 and the second 0x12345678, so the two marks differ.
Bytes Invalid() {
  Bytes rec(KEY_DATA_LEN, 0x21);
  put_le32(rec.data() + 4, 0x12345678);
  return rec;
}

TEST_F(KeyFileTest, LoadsTheCurrentKey) {
  Write("secret phrase", KeyRecord(0x3159454B, " 1 12026"), Invalid());
  ASSERT_EQ(Init("secret phrase"), 0);
  EXPECT_EQ(init_value, 0);
  EXPECT_EQ(global_precision, 18);
  EXPECT_EQ(this_equip, get_le32("EQ01"));
  unsigned char rec[80];
  // The 80 bytes are the date (8), the equipment (4), the modulus (64) and the exponent (4).
  ASSERT_EQ(crypt_get_public_key(0, reinterpret_cast<char*>(rec)), 80);
  EXPECT_EQ(0, std::memcmp(rec, "2026 1 1", 8));  // year, month, day
  EXPECT_EQ(get_le32(rec + 8), get_le32("EQ01"));
  EXPECT_EQ(get_le32(rec + 12), 0x00000e07u);  // modulus, low unit first
  EXPECT_EQ(get_le32(rec + 72), 0x7fffffffu);
  EXPECT_EQ(get_le32(rec + 76), 65537u);
  // rec still holds the first key here, so the zeros show that the call overwrites it.
  ASSERT_EQ(crypt_get_public_key(1, reinterpret_cast<char*>(rec)), 80);
  for (unsigned char b : rec) ASSERT_EQ(b, 0);  // the next record is not valid
}

TEST_F(KeyFileTest, NextRecordTakesOverWhenDue) {
  Bytes next = KeyRecord(0x3259454B, "15 62020");
  Write("pp", KeyRecord(0x3159454B, " 1 12026"), next);
  ASSERT_EQ(Init("pp"), 0);
  EXPECT_EQ(get_le32(Actual_Key), 0x3259454Bu);
  EXPECT_EQ(Read("pp", 0), next);
  Bytes after = Read("pp", KEY_FILE_NEXT_OFFSET);
  // Once promoted, the old next record is left with unequal marks, so it cannot be taken again.
  EXPECT_NE(get_le32(after.data()), get_le32(after.data() + 4));
}

TEST_F(KeyFileTest, NextRecordWaitsForItsDate) {
  Bytes current = KeyRecord(0x3159454B, " 1 12026");
  // The year 2099 keeps this record in the future of the real clock.
  Write("pp", current, KeyRecord(0x3259454B, " 1 12099"));
  ASSERT_EQ(Init("pp"), 0);
  EXPECT_EQ(get_le32(Actual_Key), 0x3159454Bu);
  EXPECT_EQ(Read("pp", 0), current);
}

TEST_F(KeyFileTest, NewPassPhraseRewritesBothRecords) {
  Bytes current = KeyRecord(0x3159454B, " 1 12026"), next = KeyRecord(0x3259454B, " 1 12099");
  Write("old", current, next);
  ASSERT_EQ(Init("old", "new one"), 0);
  EXPECT_EQ(Read("new one", 0), current);
  EXPECT_EQ(Read("new one", KEY_FILE_NEXT_OFFSET), next);
  crypt_end();
  EXPECT_EQ(Init("old"), 10);
  EXPECT_EQ(Init("new one"), 0);
}

TEST_F(KeyFileTest, Failures) {
  Write("pp", Invalid(), Invalid());
  EXPECT_EQ(Init("pp"), 10);
  Write("pp", KeyRecord(0, " 1 12026"), Invalid());
  // The marks agree but are zero, which has its own code, 11, apart from the 10 for unequal marks.
  EXPECT_EQ(Init("pp"), 11);
  Write("pp", KeyRecord(0x3159454B, " 1 12026"), Invalid());
  // A wrong phrase decrypts to marks that do not match, so it gives the same code as an invalid
  // record.
  EXPECT_EQ(Init("wrong"), 10);
  ASSERT_EQ(truncate(path_.c_str(), 1000), 0);
  EXPECT_EQ(Init("pp"), 9);
  std::string missing = path_ + ".none";
  std::string e = "EQ01", p = "pp";
  EXPECT_EQ(crypt_init(&missing[0], &e[0], &p[0], nullptr), 6);
  EXPECT_EQ(init_value, 11);
}

// Method 2 between two ends holding the same key pair: the sender's private
// key and the receiver's public key protect the payload key.
TEST_F(KeyFileTest, RsaMethodRoundTrip) {
  Write("pp", KeyRecord(0x3159454B, " 1 12026"), Invalid());
  ASSERT_EQ(Init("pp"), 0);
  // The peer table: one entry for this equipment, with the public key.
  Bytes table(STR_DS_KEY_LEN * 2, 0);
  // An entry holds the equipment at 0, the modulus at 4 and the exponent at 68. The modulus is
  // copied from slot 0 of the loaded record, so both ends share one key pair.
  put_le32(table.data(), this_equip);
  std::memcpy(table.data() + 4, Actual_Key + 16, 64);
  put_le32(table.data() + 68, 65537);
  crypt_set_keys(reinterpret_cast<char*>(table.data()));
  ASSERT_NE(crypt_search_dest(this_equip), nullptr);
  unsigned char rec[80];
  crypt_get_public_key(2, reinterpret_cast<char*>(rec));
  EXPECT_EQ(get_le32(rec + 8), this_equip);
  EXPECT_EQ(get_le32(rec + 76), 65537u);

  const char text[] = "RSA protected payload";
  Bytes buf(200, 0);
  std::memcpy(buf.data(), text, sizeof text);
  int growth = crypt_encrypt_data(this_equip, reinterpret_cast<char*>(buf.data()), RSA_ENCRYPT, 0, sizeof text);
  // The text is 22 bytes with its terminator, padded to 24 behind a 76-byte header: 100 bytes in
  // all, a growth of 78. Encryption works in place, so the buffer needs that room.
  ASSERT_EQ(growth, 76 + 24 - static_cast<int>(sizeof text));
  EXPECT_EQ(get_le16(buf.data()), RSA_METHOD_MARK);
  EXPECT_EQ(get_le32(buf.data() + 2), this_equip);
  // Decryption overwrites buf, so the encrypted form is kept for the damage check below.
  Bytes sent = buf;
  ASSERT_EQ(crypt_decrypt_data(0, reinterpret_cast<char*>(buf.data()), RSA_ENCRYPT, 0,
                               static_cast<unsigned short>(sizeof text + growth)),
            growth);
  EXPECT_EQ(0, std::memcmp(buf.data(), text, sizeof text));

  // A damaged RSA area: the plain length's bytes become zeros.
  sent[20] ^= 0x40;
  // The return is 78 as for an intact message; the damage shows only in the zeroed text.
  ASSERT_EQ(crypt_decrypt_data(0, reinterpret_cast<char*>(sent.data()), RSA_ENCRYPT, 0,
                               static_cast<unsigned short>(sizeof text + growth)),
            growth);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + sizeof text), Bytes(sizeof text, 0));

  // No node for the destination: the 26-byte header.
  std::memcpy(buf.data(), text, sizeof text);
  // The growth is 26 + 24 - 22 = 28, and the header's equipment field is zero.
  EXPECT_EQ(crypt_encrypt_data(99, reinterpret_cast<char*>(buf.data()), RSA_ENCRYPT, 0, sizeof text),
            26 + 24 - static_cast<int>(sizeof text));
  EXPECT_EQ(get_le32(buf.data() + 2), 0u);
}

}  // namespace
