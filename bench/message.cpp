// Message objects at the sizes the tables reach: heap bytes per pooled record
// of the order message's layout against its buffer, and field lookup by name.
//
// The record is the order message as the committed field lists lay it out
// (code, head, the body blocks, the record index kept past the data).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "../tests/message/generic_class.h"
#include "message/message.h"
#include "table/mapkey.h"
#include "table/vector.h"

namespace {

const CatalogueClass& Order() { return *Catalogue_Class("CMsgOrder"); }

struct OrderRecord : public GenericClass {
  explicit OrderRecord(char* buffer) : GenericClass(Order(), buffer) {}
};

size_t HeapInUse() { return mallinfo2().uordblks; }

// Heap bytes per record: as the pool builds them, once filed by record index
// (a copy of a received order, the index reading REC_IDX), and with every
// field of the class built, which is what each record would cost if the
// constructor built them all.
void BM_OrderRecordMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int slots = n + CVECTORAT_MIN_FREE + 1;
  glb_min_gtable_rec_index = 1;
  glb_max_gtable_rec_index = 0xFFFFFFFFu;
  OrderRecord src(nullptr);
  std::vector<int> ids;
  const FIELD_CLASS_LAYOUT* l = FIELD_Find_Class_Layout("CMsgOrder");
  for (int i = 0; i < l->num_rows; i++)
    if (l->rows[i].create != FLD_CREATE_NONE) ids.push_back(l->rows[i].field_id);
  double built = 0, filed = 0, all = 0;
  int buffer = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    auto* pool = new CVectorAt<OrderRecord>(6, nullptr);
    pool->Set_New_Limit(slots);
    size_t with_pool = HeapInUse();
    auto* idx = new CMapKeyOrder<CIdxKey, OrderRecord>;
    idx->Initialize();
    for (int i = 0; i < n; i++) {
      int slot = pool->Use_One();
      OrderRecord& r = (*pool)[slot];
      static_cast<CMessage&>(r) = src;
      idx->Add_Record(slot, &r, 0);
    }
    size_t with_filed = HeapInUse();
    for (int s = 0; s < n; s++)
      for (int id : ids) benchmark::DoNotOptimize(&(*pool)[s][id]);
    size_t with_all = HeapInUse();
    buffer = src.m_data_len + MESSAGE_EXTRA_ALLOCATED_SIZE;
    built = static_cast<double>(with_pool - before) / slots;
    // The index's own entries are not the record's.
    size_t index_bytes = 0;
    {
      CMapKeyOrder<CIdxKey, OrderRecord> probe;
      probe.Initialize();
      size_t a = HeapInUse();
      for (int i = 0; i < n; i++) probe.Add_Record(0, &(*pool)[0], 0);
      index_bytes = HeapInUse() - a;
    }
    filed = built + (static_cast<double>(with_filed - with_pool) - static_cast<double>(index_bytes)) / n;
    all = filed + static_cast<double>(with_all - with_filed) / n;
    delete idx;
    delete pool;
  }
  state.counters["buffer_bytes"] = buffer;
  state.counters["bytes_per_record_built"] = built;
  state.counters["bytes_per_record_filed"] = filed;
  state.counters["bytes_per_record_every_field"] = all;
  state.counters["fields_of_class"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_OrderRecordMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Find_Field over every name of the order class, in turn, upper case as a
// host might write them.
void BM_FindFieldByName(benchmark::State& state) {
  OrderRecord m(nullptr);
  std::vector<std::string> names;
  const FIELD_CLASS_LAYOUT* l = FIELD_Find_Class_Layout("CMsgOrder");
  for (int i = 0; i < l->num_rows; i++)
    if (l->rows[i].create == FLD_CREATE_NAMED) {
      std::string s = l->rows[i].name;
      for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      names.push_back(s);
    }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.Find_Field(names[i].c_str()));
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["names"] = static_cast<double>(names.size());
}
BENCHMARK(BM_FindFieldByName);

}  // namespace

BENCHMARK_MAIN();
