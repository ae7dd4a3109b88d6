#pragma once
// A small HTTPS server on 127.0.0.1 for the download tests, with a self-signed certificate made
// by the openssl command line. Connections are served one at a time by a handler of the test.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tavrin::testing {

// A certificate for 127.0.0.1 and its key, written into `folder`. Returns false on failure.
bool make_self_signed_certificate(const std::filesystem::path& folder);

class TlsConnection {
 public:
  TlsConnection(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
  const std::string& request_path() const { return path_; }
  bool write(std::string_view bytes);
  // Waits until the client closes the connection or the time is up.
  void wait_for_client_close(std::chrono::milliseconds limit);
  // Ends the connection without a TLS close notice (an abrupt drop).
  void drop();
  bool dropped() const { return dropped_; }

 private:
  friend class TlsTestServer;
  SSL* ssl_;
  int fd_;
  std::string path_;
  bool dropped_ = false;
};

class TlsTestServer {
 public:
  using Handler = std::function<void(TlsConnection&)>;
  TlsTestServer(const std::filesystem::path& cert_folder, Handler handler);
  ~TlsTestServer();

  std::string url(const std::string& path) const;
  int connections() const { return connections_.load(); }

 private:
  void serve();

  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The response head of a 200 answer; `length` < 0 for chunked transfer encoding.
std::string ok_head(long long length);
// One chunk of a chunked body; an empty text gives the closing chunk.
std::string chunk(std::string_view bytes);

}  // namespace tavrin::testing
