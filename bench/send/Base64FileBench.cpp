// The "MIME" attachment encoder alone: a file (named by POSTACI_BENCH_FILE, else a 50 MiB
// file of random bytes made in the temporary folder) written as Base64 lines onto a stream
// that only counts them. send.sh compares its speed with `base64 -w 76` of the same file.
#include "BenchSupport.h"
#include "PsMessageCoderMIME.h"
#include "PsStreams.h"

#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Counts what is written and keeps nothing.
class TCountingStream : public TPsStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    Written += count;
    return count;
  }
  int64_t Seek(int64_t, TPsSeekOrigin) override { return -1; }
  int64_t Written = 0;
};

// The file to encode and its size; a made-up one is removed at exit.
struct TInputFile {
  std::string Path;
  bool Owned = false;
  TInputFile() {
    if (const char* given = std::getenv("POSTACI_BENCH_FILE"); given != nullptr && *given != '\0') {
      Path = given;
      return;
    }
    Path = psbench::ScratchFilePath("postaci_base64_bench_");
    Owned = true;
    std::ofstream out(Path, std::ios::binary);
    std::string block(1 << 20, '\0');
    uint32_t state = 12345;
    for (int i = 0; i < 50; ++i) {
      for (char& c : block) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~TInputFile() {
    if (Owned) std::remove(Path.c_str());
  }
  int64_t Size() const {
    TPsFileStream file(Path, TPsFileMode::OpenRead);
    return file.Size();
  }
};

const TInputFile& Input() {
  static const TInputFile file;
  return file;
}

void BM_MimeAttachmentFromFile(benchmark::State& state) {
  const TInputFile& input = Input();
  const int64_t size = input.Size();
  for (auto _ : state) {
    TPsMessageEncoderMIME encoder;
    TCountingStream out;
    encoder.WriteEncodedFile(input.Path, out);
    benchmark::DoNotOptimize(out.Written);
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["max_rss_MB"] = psbench::PeakResidentMB();
}
BENCHMARK(BM_MimeAttachmentFromFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
