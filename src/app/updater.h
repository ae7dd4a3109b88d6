#pragma once
// Application updates: the release manifest at the configured endpoint, version comparison, and
// the download of a package whose minisign signature must verify against the configured key.
// Installing a package has no form on this system and is refused after verification.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace tavrin {

inline constexpr std::string_view kUpdateTarget = "linux-x86_64";
inline constexpr std::string_view kInstallUnsupported = "Update installation is not supported on this system";

struct UpdateRelease {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
};

// The record the pages receive: {version, currentVersion, date, body}.
Json to_json(const UpdateRelease& release);

struct UpdaterOptions {
  std::string endpoint;
  std::string pubkey;  // base64 of a minisign public-key file
  std::string current_version;
  std::string target = std::string(kUpdateTarget);
  std::optional<std::string> ca_file;  // tests: the loopback server's certificate
  std::chrono::milliseconds timeout{30'000};
  size_t max_manifest_bytes = 1 << 20;
  size_t max_package_bytes = size_t(1) << 30;
};

// Reads a manifest {version, notes, pub_date, platforms: {target: {url, signature}}}; nullopt
// when it offers nothing newer than the current version.
Result<std::optional<UpdateRelease>> parse_update_manifest(std::string_view text, const UpdaterOptions& options);

// Verifies a minisign signature (the .minisig text, or its base64) of `data` against a public key
// (the key file's text, its base64, or the bare key line). Both the legacy and the prehashed
// (BLAKE2b-512) forms are accepted; the trusted comment's global signature is checked too.
Status verify_minisign(std::string_view data, std::string_view signature, std::string_view pubkey);

class Updater {
 public:
  explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

  Result<std::optional<UpdateRelease>> check();
  // Downloads and verifies the package of `release`; returns its bytes.
  Result<std::string> download_verified(const UpdateRelease& release);
  // The pages' download-and-install: check, download, verify, then the install refusal.
  Status download_and_install();

 private:
  Result<std::string> fetch(const std::string& url, size_t limit);
  UpdaterOptions options_;
};

}  // namespace tavrin
