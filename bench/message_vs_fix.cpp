// The order message beside an open-source FIX engine doing the same work:
// a typed view over an order's wire bytes plus 10 reads by name, against
// parsing a 336-byte FIX order plus 10 reads by tag; and 10 reads by name on
// a built record, against 10 reads by name through the engine's data
// dictionary. Also the heap an order record holds once every field was read.
//
// The engine's dictionary is given the names of the tags read plus stand-in
// names up to the size of its FIX 4.4 dictionary (about 900 fields), since
// its packaged XML dictionaries are not shipped by every distribution.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include <quickfix/DataDictionary.h>
#include <quickfix/Message.h>

#include "field/class_fields.h"
#include "message/msg_order.h"

namespace {

// ---- our order ------------------------------------------------------------------

const char* const kNames[10] = {"MERCADO",      "codigo_postura", "o_d",         "precio",
                                "Sub_Mercado",  "nivel",          "concertacion", "usuario_postura",
                                "numero_titulos", "tasa_interes"};

// Wire bytes of an order: an owned record with its named fields filled.
std::vector<char> Order_Wire() {
  CMsgOrder m(nullptr);
  const char* values[10] = {"RF", "00012345", "C", "101.2500", "SPOT",
                            "3",  "T+2",      "USR1", "150000", "4.5"};
  for (int i = 0; i < 10; i++) {
    CField* f = m.Find_Field(kNames[i]);
    if (f) *f = values[i];
  }
  return std::vector<char>(m.m_data, m.m_data + m.m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE);
}

void Read_By_Name(CMessage& m, benchmark::State& state) {
  char text[64];
  for (const char* name : kNames) {
    CField* f = m.Find_Field(name);
    if (f == nullptr) {
      state.SkipWithError("name not found");
      return;
    }
    // Text and ASCII kinds give their text, binary ones their value.
    if (f->m_type == FLD_NUM_ASCII_INT || f->m_type == FLD_NUM_ASCII_DOUBLE ||
        f->m_type == FLD_ALPHA || f->m_type == FLD_DATE)
      *f >> text;
    else
      benchmark::DoNotOptimize(static_cast<int>(*f));
    benchmark::DoNotOptimize(text);
  }
}

void BM_Ours_ViewOverWire_10ByName(benchmark::State& state) {
  std::vector<char> wire = Order_Wire();
  for (auto _ : state) {
    CMsgOrder view(wire.data());
    Read_By_Name(view, state);
  }
  state.counters["wire_bytes"] = static_cast<double>(wire.size() - MESSAGE_EXTRA_ALLOCATED_SIZE);
}
BENCHMARK(BM_Ours_ViewOverWire_10ByName);

// The view alone: what building an order over wire bytes costs.
void BM_Ours_ViewOverWire(benchmark::State& state) {
  std::vector<char> wire = Order_Wire();
  for (auto _ : state) {
    CMsgOrder view(wire.data());
    benchmark::DoNotOptimize(view.m_data);
  }
}
BENCHMARK(BM_Ours_ViewOverWire);

// One lookup by name on a built record, the names in turn, nothing read.
void BM_Ours_FindField(benchmark::State& state) {
  CMsgOrder m(nullptr);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.Find_Field(kNames[i]));
    if (++i == 10) i = 0;
  }
}
BENCHMARK(BM_Ours_FindField);

void BM_Ours_Built_10ByName(benchmark::State& state) {
  std::vector<char> wire = Order_Wire();
  CMsgOrder m(nullptr);
  m.Update_Message_Info(wire.data());
  for (auto _ : state) Read_By_Name(m, state);
}
BENCHMARK(BM_Ours_Built_10ByName);

// ---- the FIX engine ---------------------------------------------------------------

const int kTags[10] = {11, 1, 55, 54, 38, 40, 44, 59, 60, 49};
const char* const kTagNames[10] = {"ClOrdID", "Account", "Symbol",       "Side",        "OrderQty",
                                   "OrdType", "Price",   "TimeInForce", "TransactTime", "SenderCompID"};

// A new-order-single of exactly 336 bytes: the usual fields, and free text
// that pads it to the length.
std::string Fix_Order() {
  for (int pad = 0; pad < 400; pad++) {
    FIX::Message m;
    m.getHeader().setField(8, "FIX.4.4");
    m.getHeader().setField(35, "D");
    m.getHeader().setField(49, "CLIENT01");
    m.getHeader().setField(56, "EXCHANGE");
    m.getHeader().setField(34, "1024");
    m.getHeader().setField(52, "20261217-06:30:00.123");
    m.setField(11, "ORD-0001234567");
    m.setField(1, "ACCT-778899");
    m.setField(55, "USDCLP");
    m.setField(54, "1");
    m.setField(38, "150000");
    m.setField(40, "2");
    m.setField(44, "101.2500");
    m.setField(59, "0");
    m.setField(60, "20261217-06:30:00.120");
    m.setField(58, std::string(static_cast<size_t>(pad), 'x'));
    std::string s = m.toString();
    if (s.size() == 336) return s;
  }
  return std::string();
}

void BM_Fix_Parse_10GetField(benchmark::State& state) {
  std::string wire = Fix_Order();
  if (wire.empty()) {
    state.SkipWithError("no 336-byte order");
    return;
  }
  for (auto _ : state) {
    FIX::Message m(wire, false);
    for (int tag : kTags) {
      if (m.getHeader().isSetField(tag))
        benchmark::DoNotOptimize(m.getHeader().getField(tag));
      else
        benchmark::DoNotOptimize(m.getField(tag));
    }
  }
  state.counters["wire_bytes"] = static_cast<double>(wire.size());
}
BENCHMARK(BM_Fix_Parse_10GetField);

void BM_Fix_Built_10GetFieldByName(benchmark::State& state) {
  FIX::DataDictionary dd;
  for (int i = 0; i < 10; i++) dd.addFieldName(kTags[i], kTagNames[i]);
  for (int tag = 5000; tag < 5900; tag++) dd.addFieldName(tag, "StandInField" + std::to_string(tag));
  FIX::Message m(Fix_Order(), false);
  std::vector<std::string> names(kTagNames, kTagNames + 10);
  for (auto _ : state) {
    for (const std::string& name : names) {
      int tag = 0;
      if (!dd.getFieldTag(name, tag)) {
        state.SkipWithError("name not found");
        return;
      }
      if (m.getHeader().isSetField(tag))
        benchmark::DoNotOptimize(m.getHeader().getField(tag));
      else
        benchmark::DoNotOptimize(m.getField(tag));
    }
  }
}
BENCHMARK(BM_Fix_Built_10GetFieldByName);

// ---- memory ------------------------------------------------------------------------

// Heap bytes per order record (object, buffer, fields) once a host has read
// every field: the walk of the named ones and every row of the class's list
// by id.
void BM_Ours_OrderMemoryEveryField(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const FIELD_CLASS_LAYOUT* rows = FIELD_Find_Class_Layout("CMsgOrder");
  double per_record = 0;
  int buffer = 0;
  for (auto _ : state) {
    std::vector<CMsgOrder*> recs;
    recs.reserve(static_cast<size_t>(n));
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < n; i++) recs.push_back(new CMsgOrder(nullptr));
    for (CMsgOrder* r : recs) {
      char path[MESSAGE_MAX_PATH] = {};
      for (;;) {
        char* p = path;
        CField* f = r->Next_Field(&p);
        if (f == nullptr) break;
        std::strcpy(p, f->m_field_name);
        benchmark::DoNotOptimize(static_cast<int>(*f));
      }
      for (int i = 0; i < rows->num_rows; i++)
        if (rows->rows[i].create != FLD_CREATE_NONE)
          benchmark::DoNotOptimize(static_cast<int>((*r)[rows->rows[i].field_id]));
    }
    size_t after = mallinfo2().uordblks;
    per_record = static_cast<double>(after - before) / n;
    buffer = recs[0]->m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE;
    for (CMsgOrder* r : recs) delete r;
  }
  state.counters["buffer_bytes"] = buffer;
  state.counters["bytes_per_record_every_field"] = per_record;
  state.counters["times_buffer"] = per_record / buffer;
}
BENCHMARK(BM_Ours_OrderMemoryEveryField)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
