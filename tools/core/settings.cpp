/*
 * Binds the global options to the fields of a Settings, then hands the parsed values on to the
 * process environment and the library. The options keep references to those fields, so the
 * Settings must outlive the parsing of the App. ApplySettings belongs after the parse and before
 * the token is opened, since it sets the variable that decides where the token is looked for.
 */
#include "core/settings.h"

#include <arpa/inet.h>
#include <stdlib.h>

#include "core/input_file.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

struct ProxyAddress {
  std::string host;
  int port = 0;
  std::string path = "/";
};

ProxyAddress ParseProxy(const std::string& text) {
  const std::string usage = "the proxy is HOST:PORT or HOST:PORT/PATH with an IPv4 HOST, not \"" + text + "\"";
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw CommandLineError(usage);
  ProxyAddress address;
  address.host = text.substr(0, colon);
  const std::size_t slash = text.find('/', colon);
  const std::string port = text.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
  if (slash != std::string::npos) address.path = text.substr(slash);
  in_addr parsed{};
  // The order matters: the length and digit tests come before std::stoi, which would throw on "x"
  // or on a number too long for an int. inet_pton resolves no names, so "localhost:8080" is
  // refused.
  if (inet_pton(AF_INET, address.host.c_str(), &parsed) != 1 || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 || std::stoi(port) > 65535 ||
      address.path.size() > 255) {
    throw CommandLineError(usage);
  }
  address.port = std::stoi(port);
  return address;
}

}  // namespace

void AddGlobalOptions(CLI::App& app, Settings& settings) {
  app.add_option("--sim", settings.simulator_socket, "the socket of a simulated token (ovix-sim serve)")
      ->envname("OVIX_TOKEN_SIM")
      ->option_text("SOCKET");
  app.add_option("--proxy", settings.proxy, "the service proxy, e.g. 127.0.0.1:8080")
      ->envname("OVIX_PROXY")
      ->option_text("HOST:PORT");
  app.add_option("--pin-file", settings.pin_file,
                 "read the PIN from the first line of FILE, or of standard input for - (else OVIX_PIN, else a prompt)")
      ->option_text("FILE")
      ->each(ClaimsStandardInput("--pin-file", true));
  app.add_option("--application", settings.application, "the token application to open")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  app.add_flag("--json", settings.json, "print one JSON document instead of lines");
}

// The last argument of setenv overwrites an inherited value. A malformed proxy throws only after
// the variable is set.
void ApplySettings(const Settings& settings) {
  // The library looks for a simulated token where this variable points.
  if (!settings.simulator_socket.empty()) setenv("OVIX_TOKEN_SIM", settings.simulator_socket.c_str(), 1);
  if (settings.proxy.empty()) return;
  ProxyAddress address = ParseProxy(settings.proxy);
  OX_SetAddr(address.host.data(), address.port, address.path.data());
}

void RequireProxy(const Settings& settings) {
  if (settings.proxy.empty()) throw CommandLineError("no proxy: give --proxy HOST:PORT or set OVIX_PROXY");
}

}  // namespace ovix::tool
