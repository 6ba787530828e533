// Reader and writer throughput against nlohmann::json on a generated document of about 10 MB,
// shaped like a parser program's response: nested objects, arrays of report names, Chinese
// text, integers and doubles. Each pair of benchmarks counts the same bytes (the input text for
// reading, our output for writing), so their MB/s ratio is their speed ratio.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "core/json.h"

#include <nlohmann/json.hpp>

namespace {

// A fixed linear congruential generator: the same document on every machine and every run.
class Rng {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint64_t state_ = 20240601;
};

const char* const kChinese[] = {"报告",
                                "名称",
                                "数据",
                                "分析",
                                "结果",
                                "模型",
                                "文件",
                                "路径",
                                "销售",
                                "区域",
                                "季度",
                                "汇总",
                                "明细",
                                "客户",
                                "产品",
                                "订单"};
const char* const kWords[] = {"alpha",
                              "beta",
                              "gamma",
                              "delta",
                              "sales",
                              "region",
                              "north",
                              "south",
                              "total",
                              "detail",
                              "summary",
                              "export"};

std::string chinese_text(Rng& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i)
    s += kChinese[rng.below(16)];
  return s;
}

std::string report_name(Rng& rng) {
  std::string s = kWords[rng.below(12)];
  s += '_';
  s += chinese_text(rng, 2);
  s += '_';
  s += std::to_string(rng.below(10000));
  return s;
}

mml::JsonValue make_record(Rng& rng, int id) {
  mml::JsonValue r = mml::JsonValue::make_object();
  r.set("id", id);
  r.set("name", chinese_text(rng, 3 + static_cast<int>(rng.below(6))));
  r.set("code", "R-" + std::to_string(rng.below(1000000)));
  r.set("amount", static_cast<double>(rng.below(10000000)) / 100.0);
  r.set("ratio", static_cast<double>(rng.next()) / 4294967296.0);
  r.set("count", static_cast<std::int64_t>(rng.below(100000)));
  r.set("valid", rng.below(4) != 0);
  r.set("note",
        rng.below(3) == 0 ? mml::JsonValue() : mml::JsonValue("备注: " + chinese_text(rng, 4)));
  mml::JsonValue tags = mml::JsonValue::make_array();
  for (std::uint32_t i = 0, n = rng.below(4); i < n; ++i)
    tags.push_back(kWords[rng.below(12)]);
  r.set("tags", std::move(tags));
  return r;
}

mml::JsonValue make_document(std::size_t target_bytes) {
  Rng rng;
  mml::JsonValue doc = mml::JsonValue::make_object();
  doc.set("ok", true);
  doc.set("request_id", "bench-0001");
  doc.set("action", "parse");
  doc.set("version", "2.1.10");
  mml::JsonValue results = mml::JsonValue::make_array();
  std::size_t estimate = 0;
  int record_id = 0;
  for (int f = 0; estimate < target_bytes; ++f) {
    mml::JsonValue file = mml::JsonValue::make_object();
    file.set("path",
             "C:\\数据\\" + chinese_text(rng, 2) + "\\report_" + std::to_string(f) + ".txt");
    file.set("model_name", "model-" + std::to_string(rng.below(20)));
    mml::JsonValue reports = mml::JsonValue::make_array();
    for (int i = 0; i < 20; ++i)
      reports.push_back(report_name(rng));
    file.set("reports", std::move(reports));
    mml::JsonValue records = mml::JsonValue::make_array();
    for (int i = 0; i < 40; ++i)
      records.push_back(make_record(rng, record_id++));
    file.set("records", std::move(records));
    mml::JsonValue summary = mml::JsonValue::make_object();
    summary.set("rows", static_cast<std::int64_t>(rng.below(1000000)));
    summary.set("mean", static_cast<double>(rng.next()) / 1000.0);
    summary.set("elapsed_seconds", static_cast<double>(rng.below(100000)) / 1000.0);
    summary.set("warnings", mml::JsonValue::make_array());
    file.set("summary", std::move(summary));
    estimate += file.dump().size();
    results.push_back(std::move(file));
  }
  doc.set("results", std::move(results));
  return doc;
}

struct Fixture {
  std::string text;
  mml::JsonValue mml_value;
  nlohmann::json nlohmann_value;
  std::size_t pretty_size;
};

const Fixture& fixture() {
  static const Fixture* const f = [] {
    auto* made = new Fixture;
    made->text = make_document(10 * 1000 * 1000).dump();
    made->mml_value = mml::parse_json(made->text);
    made->nlohmann_value = nlohmann::json::parse(made->text);
    made->pretty_size = made->mml_value.dump_pretty().size();
    return made;
  }();
  return *f;
}

void BM_ParseMml(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    mml::JsonValue v = mml::parse_json(f.text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    nlohmann::json v = nlohmann::json::parse(f.text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_DumpMml(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    std::string s = f.mml_value.dump();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_DumpNlohmann(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    std::string s = f.nlohmann_value.dump();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_DumpPrettyMml(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    std::string s = f.mml_value.dump_pretty();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.pretty_size));
}

void BM_DumpPrettyNlohmann(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    std::string s = f.nlohmann_value.dump(2);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.pretty_size));
}

BENCHMARK(BM_ParseMml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpMml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpPrettyMml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpPrettyNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
