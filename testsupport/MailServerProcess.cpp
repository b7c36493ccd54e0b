/*
 * Starts the Python mail server as a child process and reads back the files it leaves in the
 * output folder. The port number arrives as the child's first output line, so a constructed object
 * already knows its port. A message is found by number: its .json file only proves it exists,
 * while summary, raw bytes and payloads come from the .txt, .eml and .part files.
 */
#include "MailServerProcess.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <stdexcept>

#ifndef POSTACI_SESSION_TESTS_DIR
#error "POSTACI_SESSION_TESTS_DIR must name the folder of mail_server.py"
#endif

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ServerArguments(const std::string& outDir, const std::vector<std::string>& extraArguments) {
  std::vector<std::string> args{"/usr/bin/python3", std::string(POSTACI_SESSION_TESTS_DIR) + "/mail_server.py",
                                "--host", "127.0.0.1", "--port", "0", "--out", outDir, "--lifetime", "120"};
  args.insert(args.end(), extraArguments.begin(), extraArguments.end());
  return args;
}

}  // namespace

MailServerProcess::MailServerProcess(const std::string& outDir, const std::vector<std::string>& extraArguments)
    : Child(ServerArguments(outDir, extraArguments)) {
  // A line that doesn't begin with a number makes std::stoi throw.
  ServerPort = std::stoi(Child.ReadFirstLine(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
}

std::string ReceivedMessage::Value(const std::string& key) const {
  auto it = Summary.find(key);
  return it == Summary.end() ? "<missing " + key + ">" : it->second;
}

std::vector<std::string> ReceivedMessage::Values(const std::string& key) const {
  std::vector<std::string> values;
  // Equal keys keep their insertion order, so repeated values come back in file order; an absent
  // key gives an empty vector.
  auto [first, last] = Summary.equal_range(key);
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

ReceivedMessage LoadReceivedMessage(const std::string& outDir, int n) {
  char stem[16];
  // Pads to at least four digits: 7 gives "0007", 12345 stays "12345".
  snprintf(stem, sizeof stem, "%04d", n);
  std::string base = outDir + "/" + stem;
  if (!fs::exists(base + ".json")) throw std::runtime_error("no message " + std::string(stem) + " in " + outDir);
  ReceivedMessage message;
  std::istringstream lines(ReadWholeFile(base + ".txt"));
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first tab, so later tabs stay in the value; lines without one are skipped.
    size_t tab = line.find('\t');
    if (tab != std::string::npos) message.Summary.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  message.Raw = ReadWholeFile(base + ".eml");
  // Stops at the first gap: with parts 1 and 3 on disk, only part 1 is loaded, as Parts[0].
  for (int k = 1; fs::exists(base + ".part." + std::to_string(k) + ".bin"); ++k) {
    message.Parts.push_back(ReadWholeFile(base + ".part." + std::to_string(k) + ".bin"));
  }
  return message;
}

int CountReceivedMessages(const std::string& outDir) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(outDir)) {
    if (entry.path().extension() == ".json") ++count;
  }
  return count;
}

std::string ToWindows1254(const std::string& utf8) {
  iconv_t cd = iconv_open("WINDOWS-1254", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open WINDOWS-1254 failed");
  std::string in = utf8;
  std::string out(in.size() * 2 + 4, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  // Closed before the result is checked, so the throw below doesn't leak the descriptor.
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("text not representable in Windows-1254");
  // Keeps only the bytes written: a two-byte "ş" gets an 8-byte buffer, 7 stay unused, and 1
  // remains.
  out.resize(out.size() - outLeft);
  return out;
}
