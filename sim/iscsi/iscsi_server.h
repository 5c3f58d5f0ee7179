// The iSCSI side: a TCP listener on loopback, one thread per initiator connection, each
// provisioned token LUN 0 of a target of its own.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "state/state_store.h"

namespace ovix::sim::iscsi {

struct IscsiServerOptions {
  // How long a PDU may take to arrive once it has begun, and a reply to leave.
  std::chrono::milliseconds pdu_time_limit{10000};
  // Where every SCSI command's CDB is logged as it arrives (iscsi/cdb_log.h); empty for none.
  std::string cdb_log;
};

class IscsiServer {
 public:
  // Binds `host`:`port` (port 0 picks a free one) and reads the tokens of the state;
  // throws std::runtime_error with a one-line reason.
  IscsiServer(StateStore& store, const std::string& host, int port, IscsiServerOptions options = {});
  IscsiServer(const IscsiServer&) = delete;
  IscsiServer& operator=(const IscsiServer&) = delete;
  ~IscsiServer();

  void Start();
  // Ends every connection and waits for the threads.
  void Stop();

  int port() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ovix::sim::iscsi
