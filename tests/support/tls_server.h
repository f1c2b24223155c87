// An HTTPS server on 127.0.0.1 whose certificate is self-signed: no
// certificate authority vouches for it, so a client that verifies
// certificates must refuse it before any request goes out. Header-only.
#pragma once

#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace sorvik::test {

// A self-signed certificate for 127.0.0.1 (as its subject and its IP
// subject-alternative name), valid from 2000 to 9999.
inline constexpr std::string_view kSelfSignedKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgalyjqJiSrHj+PZhJ
pArCm1ww2HNNGHfxvSa96xEARmKhRANCAARFGiKLhpzxaFpuOmzHvV5Py3zbJRS1
Knai41tYoy3Mr0Ye8HEH5r8FYVPQ5kVbwSJsivb+Gp+KBFxU6hLShQh2
-----END PRIVATE KEY-----
)";
inline constexpr std::string_view kSelfSignedCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBXDCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPOTk5OTEyMzEyMzU5NTlaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABEUaIouGnPFoWm46
bMe9Xk/LfNslFLUqdqLjW1ijLcyvRh7wcQfmvwVhU9DmRVvBImyK9v4an4oEXFTq
EtKFCHajQzBBMA8GA1UdEwEB/wQFMAMBAf8wDwYDVR0RBAgwBocEfwAAATAdBgNV
HQ4EFgQU2ZLdGZrF8LLhjmG8UzG8SXDpn2AwCgYIKoZIzj0EAwIDSAAwRQIhAJmG
MjsxDwiqRKaylHExiCKy/wxuzj9aXKdpuhokGa/MAiB9GKoNMepMeuIuSqyKYEFX
gX1oYPFSsHZ6mDXyd2hyvg==
-----END CERTIFICATE-----
)";

// Serves `body` as text/html at every path, from construction until the
// object goes; counts the requests that reached it.
class SelfSignedServer {
 public:
  explicit SelfSignedServer(std::string body = "secret") : m_server(makeServer()) {
    if (!m_server->is_valid()) throw std::runtime_error("self-signed server: bad certificate");
    m_server->Get(".*", [this, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
      ++m_requests;
      response.set_content(body, "text/html");
    });
    m_server->set_keep_alive_max_count(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port < 0) throw std::runtime_error("self-signed server: cannot bind 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SelfSignedServer() {
    m_server->stop();
    m_thread.join();
  }
  SelfSignedServer(const SelfSignedServer&) = delete;
  SelfSignedServer& operator=(const SelfSignedServer&) = delete;

  int port() const { return m_port; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "/") const {
    return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
  }
  int requests() const { return m_requests; }

 private:
  // httplib reads the key and certificate from files only (without calling
  // OpenSSL ourselves): they live in a folder of their own while it does.
  static std::unique_ptr<httplib::SSLServer> makeServer() {
    std::string folder = (std::filesystem::temp_directory_path() / "sorvik-tls-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path certificate = std::filesystem::path(folder) / "cert.pem";
    const std::filesystem::path key = std::filesystem::path(folder) / "key.pem";
    std::ofstream(certificate, std::ios::binary) << kSelfSignedCertificate;
    std::ofstream(key, std::ios::binary) << kSelfSignedKey;
    auto server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return server;
  }

  std::unique_ptr<httplib::SSLServer> m_server;
  std::atomic<int> m_requests = 0;
  int m_port = -1;
  std::thread m_thread;
};

}  // namespace sorvik::test
