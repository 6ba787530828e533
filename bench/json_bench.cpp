// Reader and writer throughput against nlohmann::json on a generated document of about 10 MB,
// shaped like a parser program's response: nested objects, arrays of report names, Chinese
// text, integers and doubles. Each pair of benchmarks counts the same bytes (the input text for
// reading, our output for writing), so their MB/s ratio is their speed ratio.
//
// The writers also run on documents whose strings are dense in escapes: 400,000 line feeds,
// 400,000 quotation marks, 400,000 control bytes, and a tool result with 50,000 report names
// whose indented text is itself a string member beside it, as a tool call's reply carries it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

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

// A writer benchmark document: our value and nlohmann's of the same text, and the sizes of our
// compact and indented output.
struct EscapeDocument {
  mml::JsonValue mml_value;
  nlohmann::json nlohmann_value;
  std::size_t compact_size;
  std::size_t pretty_size;
};

EscapeDocument make_escape_document(mml::JsonValue value) {
  EscapeDocument d;
  d.nlohmann_value = nlohmann::json::parse(value.dump());
  d.compact_size = value.dump().size();
  d.pretty_size = value.dump_pretty().size();
  d.mml_value = std::move(value);
  return d;
}

// {"text": <text>}
mml::JsonValue text_document(std::string text) {
  mml::JsonValue doc = mml::JsonValue::make_object();
  doc.set("text", std::move(text));
  return doc;
}

const EscapeDocument& line_feeds() {
  static const EscapeDocument d = make_escape_document(text_document(std::string(400000, '\n')));
  return d;
}

const EscapeDocument& quotation_marks() {
  static const EscapeDocument d = make_escape_document(text_document(std::string(400000, '"')));
  return d;
}

const EscapeDocument& control_bytes() {
  static const EscapeDocument d = [] {
    std::string text(400000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char>(i % 0x20);
    return make_escape_document(text_document(std::move(text)));
  }();
  return d;
}

// The reply to a tool call: the result object both as indented text in content[0].text and as
// structuredContent.
const EscapeDocument& tool_result() {
  static const EscapeDocument d = [] {
    Rng rng;
    mml::JsonValue result = mml::JsonValue::make_object();
    result.set("ok", true);
    result.set("code", "scan_completed");
    result.set("message", "扫描完成。");
    result.set("workflow_stage", "scan_done");
    mml::JsonValue names = mml::JsonValue::make_array();
    for (int i = 0; i < 50000; ++i)
      names.push_back(report_name(rng));
    result.set("reports", std::move(names));
    mml::JsonValue item = mml::JsonValue::make_object();
    item.set("type", "text");
    item.set("text", result.dump_pretty());
    mml::JsonValue envelope = mml::JsonValue::make_object();
    envelope.set("content", mml::JsonArray{std::move(item)});
    envelope.set("structuredContent", std::move(result));
    envelope.set("isError", false);
    mml::JsonValue reply = mml::JsonValue::make_object();
    reply.set("jsonrpc", "2.0");
    reply.set("id", 7);
    reply.set("result", std::move(envelope));
    return make_escape_document(std::move(reply));
  }();
  return d;
}

template <const EscapeDocument& (*Document)()>
void BM_EscapeDumpMml(benchmark::State& state) {
  const EscapeDocument& d = Document();
  for (auto _ : state) {
    std::string s = d.mml_value.dump();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.compact_size));
}

template <const EscapeDocument& (*Document)()>
void BM_EscapeDumpNlohmann(benchmark::State& state) {
  const EscapeDocument& d = Document();
  for (auto _ : state) {
    std::string s = d.nlohmann_value.dump();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.compact_size));
}

template <const EscapeDocument& (*Document)()>
void BM_EscapeDumpPrettyMml(benchmark::State& state) {
  const EscapeDocument& d = Document();
  for (auto _ : state) {
    std::string s = d.mml_value.dump_pretty();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.pretty_size));
}

template <const EscapeDocument& (*Document)()>
void BM_EscapeDumpPrettyNlohmann(benchmark::State& state) {
  const EscapeDocument& d = Document();
  for (auto _ : state) {
    std::string s = d.nlohmann_value.dump(2);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.pretty_size));
}

// Names end in Mml or Nlohmann, so that scripts/bench.sh pairs them.
#define ESCAPE_BENCHMARKS(Shape, document)         \
  BENCHMARK(BM_EscapeDumpMml<document>)            \
      ->Name("BM_Dump" #Shape "Mml")               \
      ->Unit(benchmark::kMillisecond);             \
  BENCHMARK(BM_EscapeDumpNlohmann<document>)       \
      ->Name("BM_Dump" #Shape "Nlohmann")          \
      ->Unit(benchmark::kMillisecond);             \
  BENCHMARK(BM_EscapeDumpPrettyMml<document>)      \
      ->Name("BM_DumpPretty" #Shape "Mml")         \
      ->Unit(benchmark::kMillisecond);             \
  BENCHMARK(BM_EscapeDumpPrettyNlohmann<document>) \
      ->Name("BM_DumpPretty" #Shape "Nlohmann")    \
      ->Unit(benchmark::kMillisecond)

BENCHMARK(BM_ParseMml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpMml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpPrettyMml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpPrettyNlohmann)->Unit(benchmark::kMillisecond);
ESCAPE_BENCHMARKS(LineFeeds, line_feeds);
ESCAPE_BENCHMARKS(QuotationMarks, quotation_marks);
ESCAPE_BENCHMARKS(ControlBytes, control_bytes);
ESCAPE_BENCHMARKS(ToolResult, tool_result);

}  // namespace

BENCHMARK_MAIN();
