// A host that treats the library the way real hosts do at their worst: calls from an
// atexit handler after the library's destructors have run, a worker still calling while
// main returns, load and unload in a loop, forks while other threads are busy in it, and
// cancellation of a thread in the middle of a call. The library is loaded with dlopen,
// as a plug-in would be, and talks to a token and a proxy served by this program.
//
//   hostile_host LIBRARY late-call | worker-at-exit | unload-cycles | fork | cancel |
//                        cancel-at-load
//
// Exit status 0 when the library held up; a crash, a hang or an abort fails the test.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "proxy/message_names.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "hostile_host: %s\n", why.c_str());
  std::fflush(stderr);
  _exit(1);
}

void Require(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

// The exports this host calls, looked up by their linkage names.
struct Library {
  void* handle = nullptr;
  int (*open_app)(int, char*) = nullptr;
  int (*get_clock)(char*) = nullptr;
  void (*set_addr)(char*, int, char*) = nullptr;
  int (*data_encrypt)(char*, char*, char*, char*, char*) = nullptr;

  template <typename Function>
  void Bind(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    Require(function != nullptr, std::string("no export ") + name);
  }

  void Load(const char* path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) Fail(std::string("dlopen: ") + dlerror());
    Bind(open_app, "OX_OpenApp");
    Bind(get_clock, "OX_GetClock");
    Bind(set_addr, "_Z10OX_SetAddrPciS_");
    Bind(data_encrypt, "_Z14OX_DataEncryptPcS_S_S_S_");
  }

  void Unload() {
    if (dlclose(handle) != 0) Fail(std::string("dlclose: ") + dlerror());
    *this = {};
  }

  int OpenApp() const {
    char reply[1024];
    return open_app(0, reply);
  }
  int GetClock() const {
    char clock[64];
    return get_clock(clock);
  }
  void SetProxy(int port) const {
    char address[] = "127.0.0.1";
    char path[] = "/";
    set_addr(address, port, path);
  }
  int Encrypt() const {
    char key_id[] = "3001";
    char disk[] = "123456789012";
    char data[] = "00112233";
    char factor[] = "";
    char out[256];
    return data_encrypt(key_id, disk, data, factor, out);
  }
};

// Taken by the atexit handler; never destroyed, like everything else the threads here
// use, since they may run while the process ends.
Library& library = *new Library;

// Serves every connection of a listening socket on a thread of its own, for the life of
// the process.
void Serve(int listener, std::function<void(int)> converse) {
  std::thread([listener, converse = std::move(converse)] {
    for (;;) {
      int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::thread([connection, converse] {
        converse(connection);
        close(connection);
      }).detach();
    }
  }).detach();
}

bool ReceiveAll(int connection, void* bytes, std::size_t length) {
  auto* at = static_cast<std::uint8_t*>(bytes);
  while (length > 0) {
    ssize_t count = recv(connection, at, length, 0);
    if (count <= 0) return false;
    at += count;
    length -= static_cast<std::size_t>(count);
  }
  return true;
}

void SendAll(int connection, const std::vector<std::uint8_t>& bytes) {
  send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void AppendU16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

constexpr std::string_view kIdentification = "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_123456789012";

// A token that accepts every command: reads get as many bytes as they offer, up to 16.
void ConverseAsToken(int connection) {
  for (;;) {
    std::uint8_t opcode = 0;
    if (!ReceiveAll(connection, &opcode, 1)) return;
    std::vector<std::uint8_t> answer = {0};
    if (opcode == 0x01) {
      AppendU16(answer, 1);
      AppendU16(answer, static_cast<std::uint16_t>(kIdentification.size()));
      answer.insert(answer.end(), kIdentification.begin(), kIdentification.end());
    } else if (opcode == 0x02) {
      std::uint16_t length = 0;
      std::vector<std::uint8_t> text(65536);
      if (!ReceiveAll(connection, &length, 2) || !ReceiveAll(connection, text.data(), length)) return;
    } else if (opcode == 0x03) {
      std::uint8_t head[2];
      std::uint8_t block[16];
      std::uint32_t length = 0;
      if (!ReceiveAll(connection, head, 2) || head[1] > 16 || !ReceiveAll(connection, block, head[1]) ||
          !ReceiveAll(connection, &length, 4)) {
        return;
      }
      std::uint32_t delivered = 0;
      if (head[0] == 0) {
        std::vector<std::uint8_t> data(length);
        if (!ReceiveAll(connection, data.data(), length)) return;
      } else {
        delivered = std::min<std::uint32_t>(length, 16);
      }
      answer.push_back(0);  // no sense: status 0
      AppendU32(answer, delivered);
      answer.insert(answer.end(), delivered, 0x20);
    } else {
      return;
    }
    SendAll(connection, answer);
  }
}

std::string ProxyReply() {
  std::string result(ovix::gbk::kEncryptionResult);
  return "HTTP/1.1 200 OK\r\n\r\n<R><" + result + ">A1B2</" + result + "></R><!--OVER-->";
}

// A proxy that answers every request with an encryption result, after `delay`.
std::function<void(int)> ProxyConversation(std::chrono::milliseconds delay) {
  return [delay](int connection) {
    std::string request;
    char buffer[4096];
    for (;;) {
      ssize_t count = recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      request.append(buffer, static_cast<std::size_t>(count));
      if (request.find("<!--OVER-->") == std::string::npos) continue;
      request.clear();
      std::this_thread::sleep_for(delay);
      std::string reply = ProxyReply();
      SendAll(connection, {reply.begin(), reply.end()});
    }
  };
}

// Sets OVIX_TOKEN_SIM to the socket of a token served from here.
void ServeToken() {
  char directory[] = "/tmp/hostile-host-XXXXXX";
  Require(mkdtemp(directory) != nullptr, "mkdtemp");
  std::string socket_path = std::string(directory) + "/token.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 64) == 0,
          "token socket");
  setenv("OVIX_TOKEN_SIM", socket_path.c_str(), 1);
  Serve(listener, ConverseAsToken);
}

// The port of a proxy served from here.
int ServeProxy(std::chrono::milliseconds delay = 0ms) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 64) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "proxy socket");
  Serve(listener, ProxyConversation(delay));
  return ntohs(address.sin_port);
}

int proxy_port = 0;

// Runs after the library's destructors: they were registered when it was loaded, after
// this handler.
void CallAfterTheLibrarysDestructors() {
  Require(library.OpenApp() == 0, "a late OX_OpenApp");
  Require(library.GetClock() == 0, "a late OX_GetClock");
  library.SetProxy(proxy_port);
  Require(library.Encrypt() == 0, "a late OX_DataEncrypt");
}

int LateCall(const char* path) {
  ServeToken();
  proxy_port = ServeProxy();
  std::atexit(CallAfterTheLibrarysDestructors);
  library.Load(path);
  Require(library.OpenApp() == 0, "OX_OpenApp");
  return 0;
}

// Runs after the library's destructors, holding the process in its exit while the
// worker goes on calling.
void LingerInExit() { std::this_thread::sleep_for(200ms); }

int WorkerAtExit(const char* path) {
  ServeToken();
  int port = ServeProxy();
  std::atexit(LingerInExit);
  library.Load(path);
  library.SetProxy(port);
  Require(library.OpenApp() == 0, "OX_OpenApp");
  // Outside main's frame: the worker counts on after main has returned.
  static std::atomic<int> calls{0};
  std::thread([] {
    for (;;) {
      library.Encrypt();
      library.GetClock();
      ++calls;
    }
  }).detach();
  while (calls < 20) std::this_thread::sleep_for(1ms);
  return 0;
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

int UnloadCycles(const char* path) {
  ServeToken();
  int port = ServeProxy();
  auto cycle = [&] {
    library.Load(path);
    Require(library.OpenApp() == 0, "OX_OpenApp");
    library.SetProxy(port);
    Require(library.Encrypt() == 0, "OX_DataEncrypt");
    library.Unload();
  };
  cycle();
  std::size_t before = OpenDescriptors();
  for (int round = 0; round < 200; ++round) cycle();
  std::size_t after = OpenDescriptors();
  // A sanitizer's runtime may open a file of its own on the way; a leak per cycle would
  // show as hundreds.
  Require(after < before + 10,
          std::to_string(before) + " descriptors before 200 cycles, " + std::to_string(after) + " after");
  return 0;
}

int Fork(const char* path) {
  ServeToken();
  int port = ServeProxy();
  library.Load(path);
  library.SetProxy(port);
  Require(library.OpenApp() == 0, "OX_OpenApp");
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int thread = 0; thread < 4; ++thread) {
    busy.emplace_back([&stop, thread] {
      while (!stop) thread % 2 ? library.GetClock() : library.Encrypt();
    });
  }
  int stuck = 0;
  for (int round = 0; round < 40; ++round) {
    pid_t child = fork();
    Require(child >= 0, "fork");
    if (child == 0) _exit(library.OpenApp() == 0 && library.GetClock() == 0 ? 0 : 1);
    stuck += !ovix::testing::ExitsWellWithin(child, 10s);
  }
  stop = true;
  for (std::thread& thread : busy) thread.join();
  Require(stuck == 0, std::to_string(stuck) + " of 40 children did not finish their calls");
  return 0;
}

int Cancel(const char* path) {
  int port = ServeProxy(300ms);
  library.Load(path);
  library.SetProxy(port);
  std::atomic<int> result{99};
  pthread_t caller;
  auto body = [](void* result) -> void* {
    static_cast<std::atomic<int>*>(result)->store(library.Encrypt());
    pthread_testcancel();
    return nullptr;
  };
  Require(pthread_create(&caller, nullptr, body, &result) == 0, "pthread_create");
  std::this_thread::sleep_for(50ms);
  pthread_cancel(caller);
  void* ended = nullptr;
  pthread_join(caller, &ended);
  Require(ended == PTHREAD_CANCELED, "the thread is cancelled once its call is over");
  Require(result == 0, "the cancelled thread's call finished with " + std::to_string(result.load()));
  return 0;
}

// The library is loaded by a thread whose cancellation is already pending.
int CancelAtLoad(const char* path) {
  static const char* library_path = path;
  std::atomic<bool> cancel_sent{false};
  pthread_t loader;
  auto body = [](void* cancel_sent) -> void* {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    while (!static_cast<std::atomic<bool>*>(cancel_sent)->load()) std::this_thread::yield();
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    library.Load(library_path);
    pthread_testcancel();
    return nullptr;
  };
  Require(pthread_create(&loader, nullptr, body, &cancel_sent) == 0, "pthread_create");
  pthread_cancel(loader);
  cancel_sent = true;
  void* ended = nullptr;
  pthread_join(loader, &ended);
  Require(ended == PTHREAD_CANCELED, "the loading thread is cancelled once the load is over");
  Require(library.handle != nullptr, "the library was loaded");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hostile_host LIBRARY late-call|worker-at-exit|unload-cycles|fork|cancel|cancel-at-load\n");
    return 2;
  }
  const std::string scenario = argv[2];
  if (scenario == "late-call") return LateCall(argv[1]);
  if (scenario == "worker-at-exit") return WorkerAtExit(argv[1]);
  if (scenario == "unload-cycles") return UnloadCycles(argv[1]);
  if (scenario == "fork") return Fork(argv[1]);
  if (scenario == "cancel") return Cancel(argv[1]);
  if (scenario == "cancel-at-load") return CancelAtLoad(argv[1]);
  std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
  return 2;
}
