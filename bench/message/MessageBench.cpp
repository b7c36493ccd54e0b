// Cost of the DATA text rules on the attachment path: Base64 lines written through the
// filter stream compared with the same lines written straight to the target.
#include "PsDataText.h"
#include "PsStreams.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Takes every write as complete and only adds up its length, so the time measured is almost wholly
// that of the code in front of it.
class TNullStream : public TPsStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    Bytes += count;
    return count;
  }
  int64_t Seek(int64_t, TPsSeekOrigin) override { return -1; }
  int64_t Bytes = 0;
};

// 76 characters and CR LF, 78 bytes in all. There is no dot in it, so the filter has to look at
// the line but finds no leading dot to double.
const std::string Base64Line = std::string(76, 'Q') + "\r\n";

void BM_Base64LinesDirect(benchmark::State& state) {
  TNullStream target;
  for (auto _ : state) {
    target.WriteBuffer(Base64Line.data(), static_cast<int64_t>(Base64Line.size()));
    benchmark::DoNotOptimize(target.Bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Base64Line.size()));
}
BENCHMARK(BM_Base64LinesDirect);

void BM_Base64LinesThroughDataTextStream(benchmark::State& state) {
  TNullStream target;
  // Built once outside the loop, so its construction is not timed and one stream takes all the
  // lines in sequence.
  TPsDataTextStream stream(target);
  for (auto _ : state) {
    stream.WriteBuffer(Base64Line.data(), static_cast<int64_t>(Base64Line.size()));
    benchmark::DoNotOptimize(target.Bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Base64Line.size()));
}
BENCHMARK(BM_Base64LinesThroughDataTextStream);

// Many lines per write, as a batched send path would hand them over.
void BM_Base64BlockThroughDataTextStream(benchmark::State& state) {
  std::string block;
  // 400 lines of 78 bytes make 31,200 bytes per write.
  for (int i = 0; i < 400; ++i) block += Base64Line;
  TNullStream target;
  TPsDataTextStream stream(target);
  for (auto _ : state) {
    stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    benchmark::DoNotOptimize(target.Bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_Base64BlockThroughDataTextStream);

// Sets no byte count, so the result is time per line only.
void BM_BodyLines(benchmark::State& state) {
  const std::string line = "Bu bir deneme satiridir; gövde metni burada yer alir.";
  std::string out;
  for (auto _ : state) {
    // Emptied on each pass so the text does not grow; the string normally keeps its storage, which
    // leaves allocation out of the later passes.
    out.clear();
    AppendDataLine(out, line);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BodyLines);

}  // namespace
