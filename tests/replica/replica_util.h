// Helpers of the record-table tests: the process globals a table reads, set
// to a session's range and put back afterwards; city records (a two-key
// reference table with a record file) and rate records (one key, the record
// index); the host that collects reports.
#ifndef VELTA_TESTS_REPLICA_UTIL_H
#define VELTA_TESTS_REPLICA_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "replica/table_types.h"
#include "range_globals.h"
#include "test_host.h"

namespace replica_test {

const uint32_t kEnv = 0x00010000u;  // the client's environment in these tests

typedef CTableGTCity CityTable;
typedef CTableGTRates RatesTable;

// City records: key from the first three bytes of the data, identity over
// the data.
inline void SetCity(CMessage& r, const char* code, const char* name, uint32_t idx, uint32_t crc = 0,
                    uint32_t env = 0) {
  char* data = r[DATA_INFO].Get_Ptr();
  std::memset(data, 0, static_cast<size_t>(r[DATA_INFO].m_len));
  std::memcpy(data, code, 3);
  std::memcpy(data + 5, name, std::strlen(name));
  r.m_data[3] = 'I';
  r[DATA_CODE] = 0x4141u;  // prints "AA" in the report texts
  r[REC_IDX] = idx;
  r[CRC32] = crc;
  r[ENVIRONMENT] = env;
}

inline uint32_t Idx(CMessage* r) { return static_cast<unsigned int>((*r)[REC_IDX]); }
inline uint32_t Env(CMessage* r) { return static_cast<unsigned int>((*r)[ENVIRONMENT]); }
inline std::string Code(CMessage* r) { return std::string(r->m_data + 22, 3); }

inline CCityKey CityKey(const char* code) {
  CCityKey k;
  k.Init(code);
  return k;
}

class ReplicaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glb_min_gtable_rec_index = 1;
    glb_max_gtable_rec_index = 0xFFFFFFFFu;
    Glb_range_environment = kEnv;
    Glb_range_limit_err_msg = 0;
    ASSERT_EQ(Cur_Vorn, &host_);
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const ReportedError& e : host_.Errors()) out.push_back(e.text);
    return out;
  }
  std::string All() {
    std::string s;
    for (const std::string& t : Texts()) s += t + "\n";
    return s;
  }

  SavedRangeGlobals saved_;
  TestHost host_;
};

}  // namespace replica_test

#endif
