// Base64 of a stored attachment: the 57-byte line encoder alone and the whole "MIME"
// attachment encoder from a file. Compare with `base64 -w 76` of the same file.
#include "BenchSupport.h"
#include "PsCoder3to4.h"
#include "PsMessageCoderMIME.h"
#include "PsStreams.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int64_t InputSize = 50 * 1024 * 1024;

// Pseudo-random bytes, so no encoder path is favoured by repetition.
void FillRandom(std::string& buffer, uint32_t& state) {
  for (char& c : buffer) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
}

const std::string& Input() {
  static const std::string data = [] {
    std::string d(static_cast<size_t>(InputSize), '\0');
    uint32_t state = 12345;
    FillRandom(d, state);
    return d;
  }();
  return data;
}

// A 50 MB file in the temporary folder, written in blocks (the process never holds it
// whole, so the peak memory of the file benchmarks is the encoder's), removed at exit.
const std::string& InputFile() {
  static const struct TFile {
    std::string Path;
    TFile() : Path(psbench::ScratchFilePath("coders_bench_")) {
      std::ofstream out(Path, std::ios::binary);
      std::string block(1 << 20, '\0');
      uint32_t state = 12345;
      for (int64_t written = 0; written < InputSize; written += static_cast<int64_t>(block.size())) {
        FillRandom(block, state);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    ~TFile() { std::remove(Path.c_str()); }
  } file;
  return file.Path;
}

// Counts what is written and keeps nothing.
class TNullStream : public TPsStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    Written += count;
    return count;
  }
  int64_t Seek(int64_t, TPsSeekOrigin) override { return Written; }
  int64_t Written = 0;
};

double MaxRssMB() { return psbench::PeakResidentMB(); }


void BM_WriteEncodedFileToNull(benchmark::State& state) {
  const std::string& path = InputFile();
  for (auto _ : state) {
    TPsMessageEncoderMIME encoder;
    TNullStream out;
    encoder.WriteEncodedFile(path, out);
    benchmark::DoNotOptimize(out.Written);
  }
  state.SetBytesProcessed(state.iterations() * InputSize);
  state.counters["max_rss_MB"] = MaxRssMB();
}
BENCHMARK(BM_WriteEncodedFileToNull)->Unit(benchmark::kMillisecond);

void BM_WriteEncodedFileToMemory(benchmark::State& state) {
  const std::string& path = InputFile();
  for (auto _ : state) {
    TPsMessageEncoderMIME encoder;
    TPsMemoryStream out;
    encoder.WriteEncodedFile(path, out);
    benchmark::DoNotOptimize(out.Memory());
  }
  state.SetBytesProcessed(state.iterations() * InputSize);
}
BENCHMARK(BM_WriteEncodedFileToMemory)->Unit(benchmark::kMillisecond);

void BM_EncodeStream57(benchmark::State& state) {
  const std::string& input = Input();
  TPsEncoderMIME encoder;
  size_t total = 0;
  for (auto _ : state) {
    TPsReadMemoryStream source(input);
    for (int64_t offset = 0; offset < InputSize; offset += 57) {
      const std::string line = encoder.EncodeStream(source, 57);
      total += line.size();
      benchmark::DoNotOptimize(line.data());
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(state.iterations() * InputSize);
}
BENCHMARK(BM_EncodeStream57)->Unit(benchmark::kMillisecond);

}  // namespace
