// Global-table processing and reference lookups: applying n insert messages
// of principals (in memory, and with the principals' record file bound, so
// every insert is written through) beside inserting the same bytes into a
// std::unordered_map by key; and the reference path of an institution (one
// field) and of a principal (two fields of the owner) beside
// std::unordered_map::find and the table's own Find_NKey_Record with a key
// built once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "message/catalogue.h"
#include "message/msg_trade.h"
#include "session/prefix.h"
#include "session/rowmill.h"
#include "session/rowmill_apply.h"
#include "session/session_globals.h"
#include "session/session_tables.h"

namespace {

// The builders below write these codes at bytes 4 and 5 of a message, and Setup registers the same
// values. The two uses have to agree.
const int kPrincipalCode = 66;
const int kInstitCode = 21;

// Whole message length, the code in front included. The class must be in the catalogue, since the
// entry found is used directly.
int ClassLen(const char* cls) {
  return MSG_Find_Catalogue_Entry(cls)->body_len + MSG_NUMBER_FIELD_SIZE;
}

// The tables and code lists are global and the library may call a bench function several times, so
// the work is done on the first call alone.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  SESSION_Tables_Init();
  // The first arguments, 19 and 6, are the positions FillReferenceTables later sets in
  // Glb_subscribed_code_table_id.
  COMMON_Global_Codes_Add(19, kPrincipalCode);
  COMMON_Global_Codes_Add(6, kInstitCode);
  glb_min_gtable_rec_index = 1;
  glb_max_gtable_rec_index = 0xFFFFFFFFu;
}

// The principal key of record i: class "R", then a 15-digit code.
std::string PrincipalKey(int64_t i) {
  // The remainder keeps the number within 15 digits, so the text is exactly 16 characters: i = 42
  // gives R000000000000042.
  char k[24];
  std::snprintf(k, sizeof k, "R%015lld", static_cast<long long>(i % 1000000000000000LL));
  return std::string(k, 16);
}

// The n insert messages, laid out once.
const std::vector<std::string>& Messages(int64_t n) {
  // Just the last size asked for is kept. A call with another n rebuilds this same vector, so a
  // reference obtained earlier then shows the new messages; callers finish with one size before
  // asking for another.
  static std::vector<std::string> msgs;
  static int64_t built = 0;
  if (built == n) return msgs;
  msgs.clear();
  const int len = ClassLen("CGTComitentes");
  for (int64_t i = 0; i < n; i++) {
    std::string m(static_cast<size_t>(len), '\0');
    // Layout of an insert: "888I" at 0, the table code at 4, the record index at 10 and the
    // record's data from 22, where the 16-byte key comes first. Bytes not written here stay zero.
    std::memcpy(&m[0], "888I", 4);
    put_le16(&m[4], kPrincipalCode);
    // Indexes start at 1 to match glb_min_gtable_rec_index as Setup leaves it.
    put_le32(&m[10], static_cast<uint32_t>(i + 1));
    std::string key = PrincipalKey(i);
    std::memcpy(&m[22], key.data(), key.size());
    // Fills from byte 38 to the end with one letter, so the whole body carries data. The letter
    // changes with i, as 'b' for i = 27.
    std::memset(&m[22 + 16], 'a' + static_cast<int>(i % 26), static_cast<size_t>(len - 22 - 16));
    msgs.push_back(m);
  }
  built = n;
  return msgs;
}

std::string Scratch() {
  const char* base = std::getenv("TMPDIR");
  return std::string(base != nullptr && *base ? base : "/tmp") + "/bench_session_" + std::to_string(getpid());
}

void BM_ApplyPrincipals(benchmark::State& state) {
  Setup();
  const int64_t n = state.range(0);
  const bool bound = state.range(1) != 0;
  const std::vector<std::string>& msgs = Messages(n);
  std::string file = Scratch() + ".comitent";
  for (auto _ : state) {
    // Each round must start from an empty table and no file, or the inserts would meet the keys of
    // the round before. None of this is counted as applying messages.
    state.PauseTiming();
    Glb_Comitentes_Table->Delete_All_Records();
    delete Glb_Comitentes_Table->m_Pers_File;
    // The pointer is cleared by hand because the table would otherwise keep the address of the
    // deleted file object. In the unbound runs it is already null and the delete does nothing.
    Glb_Comitentes_Table->m_Pers_File = nullptr;
    std::remove(file.c_str());
    if (bound && !Glb_Comitentes_Table->Assoc_To_Pers_File(136, file.c_str(), 182, 0)) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("record file");
      break;
    }
    state.ResumeTiming();
    for (const std::string& m : msgs) {
      // The dispatcher's part: the packet into the shared buffer, the rest zeroed.
      std::memcpy(Glb_cur_msg_buffer, m.data(), m.size());
      // The buffer is shared by all messages, so bytes of a longer earlier one would otherwise
      // remain behind this one.
      std::memset(Glb_cur_msg_buffer + m.size(), 0, sizeof Glb_cur_msg_buffer - m.size());
      ROWMILL_Process_Global_Table_Msg(nullptr, static_cast<int>(m.size()));
    }
  }
  if (Glb_Comitentes_Table->Used_Num_Records() != n) state.SkipWithError("records missing");
  // The table is global and outlives this bench, so it is left unbound and empty for those that
  // follow.
  delete Glb_Comitentes_Table->m_Pers_File;
  Glb_Comitentes_Table->m_Pers_File = nullptr;
  Glb_Comitentes_Table->Delete_All_Records();
  std::remove(file.c_str());
  std::remove((file + ".old").c_str());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ApplyPrincipals)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// The key is cut from bytes 22 to 37, where Messages puts it, and the whole message is stored as
// the value. The map lives inside the loop, so its destruction is timed too, while the table above
// is emptied with the clock stopped.
void BM_MapInsertPrincipals(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<std::string>& msgs = Messages(n);
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> map;
    for (const std::string& m : msgs) map.emplace(m.substr(22, 16), m);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapInsertPrincipals)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- reference paths ----------------------------------------------------------

const int64_t kLookupRecords = 10000;

// Fills the institutions and the principals with kLookupRecords each.
void FillReferenceTables() {
  // The fill happens once for all the lookup benches. BM_ApplyPrincipals empties the principals
  // table, so it has to stay registered ahead of them; run later, it would leave them nothing to
  // find.
  static bool done = false;
  if (done) return;
  done = true;
  Setup();
  Glb_subscribed_code_table_id[6] = 1;
  Glb_subscribed_code_table_id[19] = 1;
  for (const std::string& m : Messages(kLookupRecords)) {
    std::memcpy(Glb_cur_msg_buffer, m.data(), m.size());
    std::memset(Glb_cur_msg_buffer + m.size(), 0, sizeof Glb_cur_msg_buffer - m.size());
    ROWMILL_Process_Global_Table_Msg(nullptr, static_cast<int>(m.size()));
  }
  const int len = ClassLen("CGTInstit");
  for (int64_t i = 0; i < kLookupRecords; i++) {
    // Clearing the whole buffer first means that just the header fields and the 4-digit code are
    // non-zero in these records.
    std::memset(Glb_cur_msg_buffer, 0, sizeof Glb_cur_msg_buffer);
    std::memcpy(Glb_cur_msg_buffer, "888I", 4);
    put_le16(Glb_cur_msg_buffer + 4, kInstitCode);
    put_le32(Glb_cur_msg_buffer + 10, static_cast<uint32_t>(i + 1));
    char code[24];
    // Four digits give 10000 codes, exactly kLookupRecords, so 0000 to 9999 are each used once.
    // Raising the record count beyond that would repeat codes.
    std::snprintf(code, sizeof code, "%04lld", static_cast<long long>(i % 10000));
    std::memcpy(Glb_cur_msg_buffer + 22, code, 4);
    ROWMILL_Process_Global_Table_Msg(nullptr, len);
  }
}

// Copies the raw characters with no terminator or padding. The value must fit the field, and a
// shorter one leaves the old tail in place.
void Put(CMessage& m, int field, const std::string& v) {
  std::memcpy(m[field].Get_Ptr(), v.data(), v.size());
}

void BM_LookupInstitutionPath(benchmark::State& state) {
  FillReferenceTables();
  CMsgTransMon owner(nullptr);
  // The field is looked up once and its bytes are rewritten in place, so finding it in the owner
  // is not part of the time.
  CField* field = &owner[SCND_CODIGO_INSTITUCION];
  int64_t i = 0, misses = 0;
  for (auto _ : state) {
    char code[24];
    // Formatting the code is inside the timed loop here and in the two institution benches below,
    // so the cost is common to all three.
    std::snprintf(code, sizeof code, "%04lld", static_cast<long long>(i++ % kLookupRecords % 10000));
    std::memcpy(field->Get_Ptr(), code, 4);
    // Starts at 1 so that a call that never sets it counts as a miss; 0 is the value taken as
    // found.
    int status = 1;
    benchmark::DoNotOptimize(PREFIX_Institucion_from_codigo_institucion(field, 0, &status, 0));
    misses += status != 0;
  }
  if (misses) state.SkipWithError("lookup missed");
}
BENCHMARK(BM_LookupInstitutionPath);

void BM_LookupInstitutionFindNKey(benchmark::State& state) {
  FillReferenceTables();
  CInstitKey key;
  int64_t i = 0, misses = 0;
  for (auto _ : state) {
    char code[24];
    std::snprintf(code, sizeof code, "%04lld", static_cast<long long>(i++ % kLookupRecords % 10000));
    key.Init(code);
    // Cast to the base first because a void pointer carries an address and no type: what is passed
    // is the address of the CBaseKey part.
    CGTInstit* r = Glb_Instit_Table->Find_NKey_Record(static_cast<void*>(static_cast<CBaseKey*>(&key)), 1);
    misses += r == nullptr;
    benchmark::DoNotOptimize(r);
  }
  if (misses) state.SkipWithError("lookup missed");
}
BENCHMARK(BM_LookupInstitutionFindNKey);

void BM_LookupInstitutionUnorderedMap(benchmark::State& state) {
  std::unordered_map<std::string, int64_t> map;
  for (int64_t i = 0; i < kLookupRecords; i++) {
    char code[24];
    std::snprintf(code, sizeof code, "%04lld", static_cast<long long>(i % 10000));
    map.emplace(std::string(code, 4), i);
  }
  int64_t i = 0, misses = 0;
  for (auto _ : state) {
    char code[24];
    std::snprintf(code, sizeof code, "%04lld", static_cast<long long>(i++ % kLookupRecords % 10000));
    auto it = map.find(std::string(code, 4));
    misses += it == map.end();
    benchmark::DoNotOptimize(it);
  }
  if (misses) state.SkipWithError("lookup missed");
}
BENCHMARK(BM_LookupInstitutionUnorderedMap);

void BM_LookupPrincipalPath(benchmark::State& state) {
  FillReferenceTables();
  CMsgTransMon owner(nullptr);
  CField* field = &owner[IDENTIFICACION_COMPRADOR_TMONEDA];
  int64_t i = 0, misses = 0;
  for (auto _ : state) {
    std::string key = PrincipalKey(i++ % kLookupRecords);
    // The lookup is handed the code field alone, so the class letter must already be in the same
    // owner. Key R000000000000042 is split into "R" and the 15 digits after it.
    Put(owner, TIPO_IDENTIFICACION_COMPRADOR_TMONEDA, key.substr(0, 1));
    Put(owner, IDENTIFICACION_COMPRADOR_TMONEDA, key.substr(1));
    int status = 1;
    benchmark::DoNotOptimize(PREFIX_Comitentes_from_identificacion_comprador(field, 0, &status, 0));
    misses += status != 0;
  }
  if (misses) state.SkipWithError("lookup missed");
}
BENCHMARK(BM_LookupPrincipalPath);

void BM_LookupPrincipalFindNKey(benchmark::State& state) {
  FillReferenceTables();
  CComitentesKey key;
  int64_t i = 0, misses = 0;
  for (auto _ : state) {
    std::string k = PrincipalKey(i++ % kLookupRecords);
    // One string serves both parts: the class is at its first byte and the code starts at the
    // second. It lives to the end of the round, past the lookup that uses the key.
    key.Init(k.data(), k.data() + 1);
    CGTComitentes* r =
        Glb_Comitentes_Table->Find_NKey_Record(static_cast<void*>(static_cast<CBaseKey*>(&key)), 1);
    misses += r == nullptr;
    benchmark::DoNotOptimize(r);
  }
  if (misses) state.SkipWithError("lookup missed");
}
BENCHMARK(BM_LookupPrincipalFindNKey);

void BM_LookupPrincipalUnorderedMap(benchmark::State& state) {
  std::unordered_map<std::string, int64_t> map;
  for (int64_t i = 0; i < kLookupRecords; i++) map.emplace(PrincipalKey(i), i);
  int64_t i = 0, misses = 0;
  for (auto _ : state) {
    // Builds the 16-character key in each round, as the two principal benches above do, so the
    // difference between them lies in the search.
    auto it = map.find(PrincipalKey(i++ % kLookupRecords));
    misses += it == map.end();
    benchmark::DoNotOptimize(it);
  }
  if (misses) state.SkipWithError("lookup missed");
}
BENCHMARK(BM_LookupPrincipalUnorderedMap);

}  // namespace

BENCHMARK_MAIN();
