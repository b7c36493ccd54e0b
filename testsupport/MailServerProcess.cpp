#include "MailServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef POSTACI_SESSION_TESTS_DIR
#error "POSTACI_SESSION_TESTS_DIR must name the folder of mail_server.py"
#endif

namespace fs = std::filesystem;

namespace {

// Reads the child's first output line, waiting at most until the deadline.
std::string ReadFirstLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("mail_server.py printed no port in time");
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("mail_server.py ended before printing its port");
    line.append(buffer, static_cast<size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

bool WaitForExit(pid_t child, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

MailServerProcess::MailServerProcess(const std::string& outDir, const std::vector<std::string>& extraArguments) {
  std::vector<std::string> args{"/usr/bin/python3", std::string(POSTACI_SESSION_TESTS_DIR) + "/mail_server.py",
                                "--host", "127.0.0.1", "--port", "0", "--out", outDir, "--lifetime", "120"};
  args.insert(args.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  Child = fork();
  if (Child < 0) throw std::runtime_error("fork failed");
  if (Child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  try {
    std::string line = ReadFirstLine(pipeFds[0], std::chrono::steady_clock::now() + std::chrono::seconds(20));
    ServerPort = std::stoi(line);
  } catch (...) {
    close(pipeFds[0]);
    kill(Child, SIGKILL);
    WaitForExit(Child, std::chrono::seconds(5));
    throw;
  }
  close(pipeFds[0]);
}

MailServerProcess::~MailServerProcess() {
  if (Child <= 0) return;
  kill(Child, SIGTERM);
  if (!WaitForExit(Child, std::chrono::seconds(5))) {
    kill(Child, SIGKILL);
    WaitForExit(Child, std::chrono::seconds(5));
  }
}

std::string ReceivedMessage::Value(const std::string& key) const {
  auto it = Summary.find(key);
  return it == Summary.end() ? "<missing " + key + ">" : it->second;
}

std::vector<std::string> ReceivedMessage::Values(const std::string& key) const {
  std::vector<std::string> values;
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
  snprintf(stem, sizeof stem, "%04d", n);
  std::string base = outDir + "/" + stem;
  if (!fs::exists(base + ".json")) throw std::runtime_error("no message " + std::string(stem) + " in " + outDir);
  ReceivedMessage message;
  std::istringstream lines(ReadWholeFile(base + ".txt"));
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) message.Summary.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  message.Raw = ReadWholeFile(base + ".eml");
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
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("text not representable in Windows-1254");
  out.resize(out.size() - outLeft);
  return out;
}
