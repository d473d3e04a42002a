/*
 * Runs a loopback proxy on threads: one per listening socket takes connections, and each
 * connection gets a worker that reads requests until its client closes or a tunnel ends. The
 * worker logs what the client sends, then answers from the echo callback or, for CONNECT, copies
 * bytes both ways between the client and a local port. Logs, counters, routes and the lists of
 * workers and open sockets are shared under one mutex. Shutdown must end the accepting threads
 * first, since they add workers, and then wake and join the workers.
 */
#include "fakes/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velto::fakes {

// The client's side of one connection: plain, or TLS when the proxy itself is https://.
struct FakeProxy::Client {
  // Not owned: the destructor frees only the TLS state, and serve closes the socket.
  int fd;
  SSL* ssl = nullptr;
  ~Client() {
    if (ssl) SSL_free(ssl);
  }
  ssize_t read(char* buf, size_t n) {
    if (!ssl) return ::recv(fd, buf, n, 0);
    int got = SSL_read(ssl, buf, static_cast<int>(n));
    return got > 0 ? got : -1;
  }
  bool write(std::string_view data) {
    if (!ssl) {
      while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process. send may take only part of the data, hence the loop.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
      }
      return true;
    }
    // By default SSL_write on a blocking socket succeeds only once all the data is written, so no
    // loop is needed. It must not be given zero bytes, so empty data counts as written.
    return data.empty() || SSL_write(ssl, data.data(), static_cast<int>(data.size())) > 0;
  }
  // Bytes OpenSSL has already decrypted sit in its own buffer, where poll on the socket can't see
  // them.
  bool pending() const { return ssl && SSL_pending(ssl) > 0; }
};

namespace {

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

}  // namespace

// Copies bytes both ways until either side closes; `record` sees what the client sent.
void FakeProxy::pipeBoth(Client& client, int upstream, std::string pending) {
  // These bytes came in with the CONNECT head and serve has recorded them, so they are only passed
  // on.
  if (!pending.empty() && !sendAll(upstream, pending)) return;
  pollfd fds[2] = {{client.fd, POLLIN, 0}, {upstream, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    // Buffered TLS bytes are handled without polling, as the socket may stay silent while they
    // wait. Otherwise a minute with no traffic either way, or a poll error, ends the tunnel.
    if (!client.pending() && ::poll(fds, 2, 60000) <= 0) return;
    if (client.pending() || fds[0].revents != 0) {
      ssize_t n = client.read(buf, sizeof buf);
      if (n <= 0) return;
      record(std::string_view(buf, static_cast<size_t>(n)));
      if (!sendAll(upstream, std::string_view(buf, static_cast<size_t>(n)))) return;
    }
    if (fds[1].revents != 0) {
      ssize_t n = ::recv(upstream, buf, sizeof buf, 0);
      if (n <= 0 || !client.write(std::string_view(buf, static_cast<size_t>(n)))) return;
      // Cleared because the next round may skip poll; a stale flag would then send it into a recv
      // that blocks.
      fds[1].revents = 0;
    }
    fds[0].revents = 0;
  }
}

namespace {}  // namespace

FakeProxy::FakeProxy(int tunnelPort, std::function<std::string()> echo, const TestPki* tls)
    : tunnelPort(tunnelPort), echo(std::move(echo)) {
  if (tls) {
    tlsContext = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(tlsContext, tls->certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tlsContext, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(tlsContext);
      tlsContext = nullptr;
    }
  }
  listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 16);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // sin_port was left 0, so bind took any free port, and getsockname wrote its number here.
  port = ntohs(addr.sin_port);
  // The same port on ::1, so that "localhost" reaches it over either family.
  listener6 = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 addr6{};
  addr6.sin6_family = AF_INET6;
  addr6.sin6_addr = in6addr_loopback;
  addr6.sin6_port = htons(static_cast<uint16_t>(port));
  if (listener6 >= 0 &&
      (::bind(listener6, reinterpret_cast<sockaddr*>(&addr6), sizeof addr6) != 0 ||
       ::listen(listener6, 16) != 0)) {
    ::close(listener6);
    listener6 = -1;
  }
  acceptor = std::thread([this] { acceptLoop(listener, false); });
  if (listener6 >= 0) acceptor6 = std::thread([this] { acceptLoop(listener6, true); });
}

FakeProxy::~FakeProxy() {
  stopping = true;
  ::shutdown(listener, SHUT_RDWR);
  acceptor.join();
  ::close(listener);
  if (listener6 >= 0) {
    ::shutdown(listener6, SHUT_RDWR);
    acceptor6.join();
    ::close(listener6);
  }
  std::vector<std::thread> all;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (int fd : open) ::shutdown(fd, SHUT_RDWR);
    all.swap(workers);
  }
  // Joined without the lock, because serve takes it to finish. The swap above misses no worker, as
  // both accepting threads have ended by then.
  for (auto& t : all) t.join();
  if (tlsContext) SSL_CTX_free(tlsContext);
}

void FakeProxy::Route(const std::string& host, int port) {
  std::lock_guard<std::mutex> hold(lock);
  routes[host] = port;
}

int FakeProxy::ClientsOver(int family) const {
  std::lock_guard<std::mutex> hold(lock);
  return family == 6 ? ipv6Clients : ipv4Clients;
}

int FakeProxy::RefusedHandshakes() const {
  std::lock_guard<std::mutex> hold(lock);
  return refusedHandshakes;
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

void FakeProxy::acceptLoop(int from, bool overIpv6) {
  while (!stopping) {
    int fd = ::accept(from, nullptr, nullptr);
    if (fd < 0) {
      if (stopping) return;
      continue;
    }
    // Held to the end of the round, since two accepting threads may share these lists and the
    // counts are read from outside.
    std::lock_guard<std::mutex> hold(lock);
    (overIpv6 ? ipv6Clients : ipv4Clients)++;
    open.push_back(fd);
    workers.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeProxy::serve(int fd) {
  Client client{fd};
  if (tlsContext) {
    client.ssl = SSL_new(tlsContext);
    SSL_set_fd(client.ssl, fd);
    if (SSL_accept(client.ssl) != 1) {  // the client did not trust us: nothing was sent
      std::lock_guard<std::mutex> hold(lock);
      refusedHandshakes++;
      goto done;
    }
  }
  {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      size_t end;
      // A head may arrive in pieces, or several in one read; what follows the blank line stays in
      // buffer for the next round.
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = client.read(chunk, sizeof chunk);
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
        // For "CONNECT example.com:443 HTTP/1.1" the space is found at 23, so 15 characters from 8
        // give "example.com:443", and cutting at the last colon gives "example.com".
        std::string target = line.substr(8, line.find(' ', 8) - 8);
        std::string host = target.substr(0, target.rfind(':'));
        int to = tunnelPort;
        {
          std::lock_guard<std::mutex> hold(lock);
          if (auto it = routes.find(host); it != routes.end()) to = it->second;
        }
        int upstream = to > 0 ? connectLocal(to) : -1;
        if (upstream < 0) {
          client.write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
          break;
        }
        client.write("HTTP/1.1 200 Connection established\r\n\r\n");
        pipeBoth(client, upstream, std::move(buffer));
        ::close(upstream);
        break;
      }
      std::string body = echo();
      client.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
    }
  }
done:
  std::lock_guard<std::mutex> hold(lock);
  // The descriptor leaves the list and is closed under one lock, so the destructor can't shut down
  // a number the system has since given to another socket.
  open.erase(std::remove(open.begin(), open.end(), fd), open.end());
  ::close(fd);
}

}  // namespace velto::fakes
