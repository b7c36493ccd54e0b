// Replays the fuzz targets' stored corpus (seeds and every input that once failed) in the
// ordinary build, and keeps each failure found as a named case.
#include "FuzzBodies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The body returns nothing, so a replay passes unless the body throws, crashes or reports a
// failure of its own.
void ReplayCorpus(const std::string& target, void (*body)(const uint8_t*, size_t)) {
  const std::filesystem::path dir = std::filesystem::path(POSTACI_FUZZ_CORPUS) / target;
  // Checked before the loop because directory_iterator throws on a missing directory. ASSERT
  // leaves only this helper, which is enough as its callers do nothing afterwards.
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Names the corpus file in any failure the body reports.
    SCOPED_TRACE(entry.path().string());
    body(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  // An empty directory would otherwise pass without having run the body once.
  EXPECT_GT(files, 0);
}

void Address(const std::string& text) { PsFuzz::AddressParser(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
void Header(const std::string& input) { PsFuzz::HeaderEncoder(reinterpret_cast<const uint8_t*>(input.data()), input.size()); }

TEST(FuzzRegression, AddressParserCorpus) { ReplayCorpus("fuzz_address_parser", PsFuzz::AddressParser); }

TEST(FuzzRegression, HeaderEncoderCorpus) { ReplayCorpus("fuzz_header_encoder", PsFuzz::HeaderEncoder); }

TEST(FuzzRegression, HostileAddressTexts) {
  std::string allBytes;
  // The counter is an int because an eight-bit one would wrap before reaching 256.
  for (int c = 0; c < 256; ++c) allBytes += static_cast<char>(c);
  for (const std::string& text :
       {std::string("\\"), std::string("\"\\"), std::string("(\\"), std::string("<\\"), std::string("\"a\"\"b\"\"c"),
        std::string(100000, '('), std::string(100000, '"'), std::string(100000, '<'), std::string(100000, '@'),
        std::string(100000, ','), std::string(100000, ' ') + "a@b", allBytes, allBytes + allBytes}) {
    Address(text);
    // The explicit length 2 keeps both zero bytes; built from the literal alone, the string would
    // end at the first one and be empty.
    Header(std::string("\x00\x00", 2) + text);
    Header(std::string("\x02\x0F", 2) + text);
  }
}

}  // namespace
