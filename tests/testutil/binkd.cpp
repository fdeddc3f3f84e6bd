/*
 * Sets up binkd systems on the loopback address for tests. Each BinkdSystem keeps its directories,
 * domains, addresses and node lines in memory, and WriteConfig turns them into binkd.cfg afresh
 * before each Serve, Poll and PollDue, so nodes added between runs take effect. Serve starts binkd
 * -s as a BackgroundProgram and watches its log for the listen line; Poll and PollDue run a client
 * to its end under a timeout. Stop, also called by the destructor, ends the server.
 */
#include "testutil/binkd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testutil/temp_dir.h"

namespace kelvarin {

namespace {

constexpr const char* kBinkd = "/usr/sbin/binkd";
// No run of binkd in a test may take longer.
constexpr int kRunSeconds = 30;

// A port of 127.0.0.1 that nothing listens on now. The kernel hands out
// ephemeral ports in turn, so the next test is unlikely to get it again
// before binkd binds it.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick; getsockname reads the choice back, and 0 is returned when either
  // call fails.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// An address with its network; FidoNet when it names none.
std::string WithNetwork(const std::string& address) {
  // "1:234/5" becomes "1:234/5@fidonet"; "2:250/10@othernet" is kept as it is.
  return address.find('@') == std::string::npos ? address + "@fidonet"
                                                : address;
}

}  // namespace

bool HaveBinkd() { return ::access(kBinkd, X_OK) == 0; }

// One domain, "fidonet", with default zone 1 and the given outbound.
BinkdSystem::BinkdSystem(std::string directory, std::string address,
                         std::string outbound, std::string inbound)
    : BinkdSystem(std::move(directory), {{"fidonet", std::move(outbound), 1}},
                  {address}, std::move(inbound)) {}

BinkdSystem::BinkdSystem(std::string directory,
                         std::vector<BinkdDomain> domains,
                         std::vector<std::string> addresses,
                         std::string inbound)
    : directory_(std::move(directory)),
      address_(addresses.front()),
      domains_(std::move(domains)),
      addresses_(std::move(addresses)),
      inbound_(std::move(inbound)),
      port_(FreePort()) {
  for (const std::string* d : {&directory_, &inbound_})
    std::filesystem::create_directories(*d);
  for (const BinkdDomain& domain : domains_)
    std::filesystem::create_directories(domain.outbound);
  // These are the inbound-nonsecure and temp-inbound directories the configuration names.
  std::filesystem::create_directories(directory_ + "/insecure");
  std::filesystem::create_directories(directory_ + "/partial");
}

BinkdSystem::~BinkdSystem() { Stop(); }

void BinkdSystem::AddNode(const BinkdSystem& other,
                          const std::string& password) {
  AddNode(other, password, other.address());
}

void BinkdSystem::AddNode(const BinkdSystem& other, const std::string& password,
                          const std::string& asAddress) {
  nodeLines_.push_back("node " + WithNetwork(asAddress) + " 127.0.0.1:" +
                       std::to_string(other.port()) + " " + password);
}

void BinkdSystem::WriteConfig() const {
  // Opening truncates, so each write replaces the whole configuration.
  std::ofstream config(ConfigPath());
  for (const BinkdDomain& domain : domains_) {
    config << "domain " << domain.name << " " << domain.outbound << " "
           << domain.defaultZone << "\n";
  }
  config << "address";
  for (const std::string& address : addresses_)
    config << " " << WithNetwork(address);
  // The log and PID file lie in the system's directory, which is where Log reads from.
  config << "\n"
         << "sysname \"Test system " << address_ << "\"\n"
         << "sysop \"Sysop\"\n"
         << "location \"Loopback\"\n"
         << "nodeinfo 115200,TCP,BINKP\n"
         << "inbound " << inbound_ << "\n"
         << "inbound-nonsecure " << directory_ << "/insecure\n"
         << "temp-inbound " << directory_ << "/partial\n"
         << "listen 127.0.0.1:" << port_ << "\n"
         << "oport " << port_ << "\n"
         << "log " << directory_ << "/binkd.log\n"
         << "loglevel 6\n"
         << "pid-file " << directory_ << "/binkd.pid\n";
  for (const std::string& line : nodeLines_) config << line << "\n";
}

bool BinkdSystem::Serve() {
  WriteConfig();
  // No timeout applies: the server runs until Stop.
  server_ = std::make_unique<BackgroundProgram>(
      BinaryRun{.directory = directory_,
                .arguments = {"-s", ConfigPath()},
                .program = kBinkd});
  if (!server_->started()) return false;
  // Ready once the log says the server listens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked every 10 ms for up to 10 seconds.
    if (Log().find("servmgr listen on") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void BinkdSystem::Stop() {
  // The server's output is discarded; reset makes a second Stop, as from the destructor, do
  // nothing.
  if (server_) server_->Stop();
  server_.reset();
}

BinaryResult BinkdSystem::Poll(const std::string& address) {
  // Rewritten first so node lines added since the last run are in the configuration.
  WriteConfig();
  return RunBinary(
      {.directory = directory_,
       .arguments = {"-p", "-P", WithNetwork(address), ConfigPath()},
       .program = kBinkd,
       .timeoutSeconds = kRunSeconds});
}

BinaryResult BinkdSystem::PollDue() {
  WriteConfig();
  return RunBinary({.directory = directory_,
                    .arguments = {"-p", ConfigPath()},
                    .program = kBinkd,
                    .timeoutSeconds = kRunSeconds});
}

std::string BinkdSystem::Log() const {
  // The whole log so far, read anew each call.
  return ReadFileBytes(directory_ + "/binkd.log");
}

}  // namespace kelvarin
