#include "cli/serve_command.h"

#include <arpa/inet.h>
#include <signal.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "iscsi/iscsi_server.h"
#include "proxy/proxy_server.h"
#include "token/token_server.h"

namespace ovix::sim {
namespace {

struct ServeArguments {
  std::string state;
  std::string token_socket;
  std::string proxy;
  std::string iscsi;  // empty: no iSCSI side
  std::string cdb_log;  // empty: none
};

struct ListenAddress {
  std::string host;
  int port = 0;
};

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon - 1 > 5) return std::nullopt;
  std::string port = text.substr(colon + 1);
  if (port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) return std::nullopt;
  in_addr address{};
  std::string host = text.substr(0, colon);
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
  return ListenAddress{host, std::stoi(port)};
}

bool IsLoopback(const std::string& host) {
  in_addr address{};
  inet_pton(AF_INET, host.c_str(), &address);
  return (ntohl(address.s_addr) >> 24) == 127;
}

bool HasTokens(StateStore& store) {
  return store.Read([](Database& database) {
    Statement statement = database.Prepare("SELECT count(*) FROM tokens");
    return statement.Step() && statement.Integer(0) > 0;
  });
}

int Run(const ServeArguments& arguments) {
  // Every thread started from here on inherits the mask, so the signals reach sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    ListenAddress address = *ParseListenAddress(arguments.proxy);
    if (!IsLoopback(address.host)) {
      std::cerr << "ovix-sim serve: warning: the proxy listens on " << address.host << ", not on loopback"
                << std::endl;
    }
    StateStore store(arguments.state, StateStore::Mode::kExisting);
    if (!HasTokens(store)) throw StateError(arguments.state + ": no token provisioned");
    token::TokenServer token_server(store, arguments.token_socket);
    proxy::ProxyServer proxy_server(store, address.host, address.port);
    std::optional<ListenAddress> iscsi_address;
    std::optional<iscsi::IscsiServer> iscsi_server;
    if (!arguments.iscsi.empty()) {
      iscsi_address = ParseListenAddress(arguments.iscsi);
      iscsi_server.emplace(store, iscsi_address->host, iscsi_address->port,
                           iscsi::IscsiServerOptions{.cdb_log = arguments.cdb_log});
    }
    token_server.Start();
    proxy_server.Start();
    if (iscsi_server) iscsi_server->Start();
    std::cout << "ready token-socket=" << token_server.socket_path() << " proxy=" << address.host << ':'
              << proxy_server.port();
    if (iscsi_server) std::cout << " iscsi=" << iscsi_address->host << ':' << iscsi_server->port();
    std::cout << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    if (iscsi_server) iscsi_server->Stop();
    proxy_server.Stop();
    token_server.Stop();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "ovix-sim serve: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace

void AddServeCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<ServeArguments>();
  CLI::App* command = app.add_subcommand(
      "serve",
      "serve the tokens of the state file on a Unix socket, and the service proxy on HTTP\n"
      "Once both listen it prints one line, 'ready token-socket=PATH proxy=HOST:PORT', followed by\n"
      "' iscsi=HOST:PORT' when it also serves the tokens as iSCSI targets, and it\n"
      "stops cleanly on SIGTERM or SIGINT. Port 0 picks a free port.");
  command->footer(
      "Example:\n  ovix-sim serve --state day.db --token-socket \"$XDG_RUNTIME_DIR/ovix-token.sock\" --proxy 127.0.0.1:0");
  command->add_option("--state", arguments->state, "the state file, made by provision")->required()->option_text("FILE");
  command->add_option("--token-socket", arguments->token_socket, "the Unix socket of the token side")
      ->required()
      ->option_text("SOCKET");
  command->add_option("--proxy", arguments->proxy, "HOST:PORT of the proxy side, an IPv4 address")
      ->required()
      ->option_text("HOST:PORT")
      ->check([](const std::string& text) {
        return ParseListenAddress(text) ? std::string() : std::string("the proxy address is IPV4:PORT");
      });
  command->add_option("--iscsi", arguments->iscsi,
                      "HOST:PORT of an iSCSI target serving each token as LUN 0 of its own target, a loopback address")
      ->option_text("HOST:PORT")
      ->check([](const std::string& text) {
        std::optional<ListenAddress> address = ParseListenAddress(text);
        return address && IsLoopback(address->host) ? std::string() : std::string("the iSCSI address is 127.X.Y.Z:PORT");
      });
  command->add_option("--cdb-log", arguments->cdb_log,
                      "a file to which the iSCSI target appends each SCSI command it receives, one line each")
      ->needs("--iscsi");
  command->callback([arguments, &exit_status] { exit_status = Run(*arguments); });
}

}  // namespace ovix::sim
