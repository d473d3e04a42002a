/*
 * Runs a proxy on loopback sockets: one thread accepts, and each connection gets a worker running
 * serve(), which reads request heads and either answers them or turns the connection into a tunnel
 * through pipeBoth(). The workers share the logs and the list of open descriptors under `lock`.
 * Shutting down relies on shutdown() waking threads that sit in accept, recv or poll, after which
 * they can be joined.
 */
#include "tests/fakes/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velto::fakes {
namespace {

// send() may take only part of the data, so the loop drops what went out and sends the rest.
// MSG_NOSIGNAL makes a closed peer a false return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int connectLocal(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes; `fromA` sees what `a` sent.
void pipeBoth(int a, int b, std::string pending,
              const std::function<void(std::string_view)>& fromA) {
  // These bytes arrived behind the CONNECT head, were already recorded by serve() and must reach
  // `b` before anything newer.
  if (!pending.empty() && !sendAll(b, pending)) return;
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    // Sixty seconds without traffic in either direction also ends the tunnel.
    if (::poll(fds, 2, 60000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors set revents too, though only POLLIN was asked for; recv then returns 0
      // or -1 and the tunnel ends.
      if (fds[i].revents == 0) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n > 0 && i == 0) fromA(std::string_view(buf, static_cast<size_t>(n)));
      if (n <= 0 || !sendAll(fds[1 - i].fd, std::string_view(buf, static_cast<size_t>(n)))) return;
    }
  }
}

}  // namespace

FakeProxy::FakeProxy(int tunnelPort, std::function<std::string()> echo)
    : tunnelPort(tunnelPort), echo(std::move(echo)) {
  listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // sin_port stays zero, so the kernel picks a free port, and getsockname reads back which one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 16);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  acceptor = std::thread([this] { acceptLoop(); });
}

FakeProxy::~FakeProxy() {
  stopping = true;
  ::shutdown(listener, SHUT_RDWR);
  // Once the acceptor has ended, no new worker can appear behind the swap below.
  acceptor.join();
  ::close(listener);
  std::vector<std::thread> all;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (int fd : open) ::shutdown(fd, SHUT_RDWR);
    all.swap(workers);
  }
  // Joined without the lock, because a worker needs it in record() and on its way out; holding it
  // here would deadlock.
  for (auto& t : all) t.join();
}

std::string FakeProxy::Received() const {
  std::lock_guard<std::mutex> hold(lock);
  return received;
}

void FakeProxy::record(std::string_view data) {
  std::lock_guard<std::mutex> hold(lock);
  received.append(data);
}

std::vector<std::string> FakeProxy::RequestLines() const {
  std::lock_guard<std::mutex> hold(lock);
  return lines;
}

void FakeProxy::acceptLoop() {
  while (!stopping) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (stopping) return;
      continue;
    }
    std::lock_guard<std::mutex> hold(lock);
    open.push_back(fd);
    workers.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeProxy::serve(int fd) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    size_t end;
    // A head may take several reads, and one read may hold more than a head; what follows the
    // blank line stays in `buffer` for the next round or for the tunnel.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) goto done;
      record(std::string_view(chunk, static_cast<size_t>(n)));
      buffer.append(chunk, static_cast<size_t>(n));
    }
    std::string head = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard<std::mutex> hold(lock);
      lines.push_back(line);
    }
    if (line.rfind("CONNECT ", 0) == 0) {
      int upstream = connectLocal(tunnelPort);
      if (upstream < 0) {
        sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        break;
      }
      sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
      pipeBoth(fd, upstream, std::move(buffer), [this](std::string_view d) { record(d); });
      ::close(upstream);
      break;
    }
    std::string body = echo();
    sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
  }
done:
  // The descriptor leaves `open` and is closed under one lock, so the destructor cannot shut down
  // a number the system has since given to another socket.
  std::lock_guard<std::mutex> hold(lock);
  open.erase(std::remove(open.begin(), open.end(), fd), open.end());
  ::close(fd);
}

}  // namespace velto::fakes
