#include "iscsi/iscsi_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <exception>
#include <utility>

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
        acceptor("the iSCSI target") {}

  // Each accepted connection is served on a thread of its own.
  void Take(int accepted) {
    Descriptor connection(accepted);
    // A command's Data-In and its response are small writes in a row: waiting to merge
    // them would stall each command on the initiator's delayed acknowledgement.
    int yes = 1;
    setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (workers.JoinFinished() >= kMaxConnections) return;
    workers.Start([this, connection = std::move(connection)]() mutable {
      try {
        PduLink link(std::move(connection), acceptor.stop_signal(), options.pdu_time_limit);
        Converse(link, targets, this->store, images, cdb_log);
      } catch (const std::exception&) {
        // Out of memory or a state that cannot be read: the connection ends, the server goes on.
      }
    });
  }

  StateStore& store;
  IscsiServerOptions options;
  Descriptor listener;
  int port;
  TargetList targets;
  DiskImages images;
  CdbLog cdb_log;
  Acceptor acceptor;
  // Only the acceptor starts and joins them while it runs.
  ConnectionThreads workers;
};

IscsiServer::IscsiServer(StateStore& store, const std::string& host, int port, IscsiServerOptions options)
    : state_(std::make_unique<State>(store, host, port, options)) {}

IscsiServer::~IscsiServer() { Stop(); }

void IscsiServer::Start() {
  State& state = *state_;
  state.acceptor.Start(state.listener.get(), [&state](int accepted) { state.Take(accepted); });
}

void IscsiServer::Stop() {
  if (state_->acceptor.Stop()) state_->workers.JoinAll();
}

int IscsiServer::port() const { return state_->port; }

}  // namespace ovix::sim::iscsi
