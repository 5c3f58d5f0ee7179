#include "iscsi/iscsi_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/accept_loop.h"
#include "common/connection_threads.h"
#include "common/tcp_listener.h"
#include "iscsi/cdb_log.h"
#include "iscsi/connection.h"
#include "iscsi/disk_images.h"
#include "iscsi/pdu_link.h"
#include "iscsi/target_list.h"
#include "proxy/endpoints.h"
#include "token/token_state.h"

namespace ovix::sim::iscsi {
namespace {

constexpr std::size_t kMaxConnections = 64;

}  // namespace

struct IscsiServer::State {
  State(StateStore& store, const std::string& host, int port, IscsiServerOptions options)
      : store(store),
        options(options),
        listener(ListenOnTcp("the iSCSI target", host, port)),
        port(proxy::LocalEndpoint(listener.get()).value_or(proxy::Peer{}).port),
        targets{store.Read([](Database& database) { return token::ProvisionedDisks(database); }),
                host + ":" + std::to_string(this->port) + ",1"},
        images(store),
        cdb_log(options.cdb_log),
        stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!stop.valid()) throw std::runtime_error("the iSCSI target: eventfd: " + std::system_category().message(errno));
  }

  void Accept() {
    AcceptUntilStopped(listener.get(), stop.get(), [this](int accepted) {
      Descriptor connection(accepted);
      // A command's Data-In and its response are small writes in a row: waiting to merge
      // them would stall each command on the initiator's delayed acknowledgement.
      int yes = 1;
      setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      if (workers.JoinFinished() >= kMaxConnections) return;
      workers.Start([this, connection = std::move(connection)]() mutable {
        try {
          PduLink link(std::move(connection), stop.get(), options.pdu_time_limit);
          Converse(link, targets, this->store, images, cdb_log);
        } catch (const std::exception&) {
          // Out of memory or a state that cannot be read: the connection ends, the server goes on.
        }
      });
    });
  }

  StateStore& store;
  IscsiServerOptions options;
  Descriptor listener;
  int port;
  TargetList targets;
  DiskImages images;
  CdbLog cdb_log;
  // Signalled once, never read: every wait of every thread sees it from then on.
  Descriptor stop;
  std::thread acceptor;
  ConnectionThreads workers;
  bool started = false;
  bool stopped = false;
};

IscsiServer::IscsiServer(StateStore& store, const std::string& host, int port, IscsiServerOptions options)
    : state_(std::make_unique<State>(store, host, port, options)) {}

IscsiServer::~IscsiServer() { Stop(); }

void IscsiServer::Start() {
  if (state_->started || state_->stopped) return;
  state_->acceptor = std::thread([this] { state_->Accept(); });
  state_->started = true;
}

void IscsiServer::Stop() {
  State& state = *state_;
  if (state.stopped) return;
  state.stopped = true;
  eventfd_write(state.stop.get(), 1);
  if (state.acceptor.joinable()) state.acceptor.join();
  state.workers.JoinAll();
}

int IscsiServer::port() const { return state_->port; }

}  // namespace ovix::sim::iscsi
