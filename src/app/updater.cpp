// Update check over HTTPS and minisign (Ed25519) verification of downloaded packages.
#include "app/updater.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "app/app_config.h"

namespace tavrin {

namespace {

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The key line of a public key given as the file, its base64, or the line itself.
std::optional<std::string> public_key_bytes(std::string_view pubkey) {
  std::string text(pubkey);
  if (text.find("untrusted comment:") == std::string::npos) {
    if (auto decoded = base64_decode(text); decoded && decoded->find("untrusted comment:") != std::string::npos) {
      text = *decoded;
    }
  }
  auto lines = lines_of(text);
  std::string_view key_line = lines.empty() ? std::string_view() : lines.back();
  auto key = base64_decode(key_line);
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) return std::nullopt;
  return key;
}

bool ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<std::pair<std::string*, size_t>*>(user);
  size_t n = size * count;
  if (sink->first->size() + n > sink->second) return 0;  // over the limit: abort the transfer
  sink->first->append(data, n);
  return n;
}

}  // namespace

Json to_json(const UpdateRelease& r) {
  Json j = Json::object();
  j["version"] = r.version;
  j["currentVersion"] = r.current_version;
  j["date"] = r.date.empty() ? Json(nullptr) : Json(r.date);
  j["body"] = r.body.empty() ? Json(nullptr) : Json(r.body);
  return j;
}

Result<std::optional<UpdateRelease>> parse_update_manifest(std::string_view text, const UpdaterOptions& options) {
  Json manifest = Json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return AppError::other("the update manifest is not JSON");
  auto str = [&](const Json& o, const char* key) -> std::string {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  UpdateRelease r;
  r.version = str(manifest, "version");
  r.current_version = options.current_version;
  r.date = str(manifest, "pub_date");
  r.body = str(manifest, "notes");
  auto offered = parse_semver(r.version);
  if (!offered) return AppError::other(fmt::format("the update manifest has an invalid version `{}`", r.version));
  auto current = parse_semver(options.current_version);
  if (!current) return AppError::other(fmt::format("invalid current version `{}`", options.current_version));
  if (compare_semver(*offered, *current) <= 0) return std::optional<UpdateRelease>();
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(options.target) ||
      !(*platforms)[options.target].is_object()) {
    return AppError::other(fmt::format("the release {} has no package for {}", r.version, options.target));
  }
  const Json& package = (*platforms)[options.target];
  r.url = str(package, "url");
  r.signature = str(package, "signature");
  if (!r.url.starts_with("https://")) return AppError::other("the update package address is not HTTPS");
  if (r.signature.empty()) return AppError::other("the update package has no signature");
  return std::optional<UpdateRelease>(std::move(r));
}

Status verify_minisign(std::string_view data, std::string_view signature, std::string_view pubkey) {
  if (!ensure_sodium()) return AppError::other("the signature library cannot start");
  auto key = public_key_bytes(pubkey);
  if (!key) return AppError::other("the update public key is invalid");
  std::string sig_text(signature);
  if (sig_text.find("untrusted comment:") == std::string::npos) {
    auto decoded = base64_decode(sig_text);
    if (!decoded) return AppError::other("the update signature is not valid base64");
    sig_text = *decoded;
  }
  auto lines = lines_of(sig_text);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: ")) {
    return AppError::other("the update signature is malformed");
  }
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return AppError::other("the update signature is malformed");
  }
  const bool prehashed = sig->compare(0, 2, "ED") == 0;
  if (!prehashed && sig->compare(0, 2, "Ed") != 0) return AppError::other("the update signature uses an unknown algorithm");
  if (sig->compare(2, 8, *key, 2, 8) != 0) {
    return AppError::other("the update was signed with another key than the configured one");
  }
  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  std::string message(data);
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  if (crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()), message.size(), pk) !=
      0) {
    return AppError::other("the update signature does not match the package");
  }
  std::string trusted(lines[2].substr(std::strlen("trusted comment: ")));
  std::string signed_comment = sig->substr(10, 64) + trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  pk) != 0) {
    return AppError::other("the update signature's trusted comment was altered");
  }
  return {};
}

Result<std::string> Updater::fetch(const std::string& url, size_t limit) {
  static std::once_flag curl_once;
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* c = curl_easy_init();
  if (c == nullptr) return AppError::other("the HTTP client cannot start");
  std::string body;
  std::pair<std::string*, size_t> sink{&body, limit};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, fmt::format("Tavrin/{}", options_.current_version).c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (options_.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file->c_str());
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  if (rc == CURLE_WRITE_ERROR && body.size() + CURL_MAX_WRITE_SIZE > limit) {
    return AppError::other(fmt::format("the download from {} is larger than {} bytes", url, limit));
  }
  if (rc != CURLE_OK) return AppError::other(fmt::format("{}: {}", url, error[0] ? error : curl_easy_strerror(rc)));
  return body;
}

Result<std::optional<UpdateRelease>> Updater::check() {
  auto text = fetch(options_.endpoint, options_.max_manifest_bytes);
  if (!text.ok()) return text.error();
  return parse_update_manifest(*text, options_);
}

Result<std::string> Updater::download_verified(const UpdateRelease& release) {
  auto bytes = fetch(release.url, options_.max_package_bytes);
  if (!bytes.ok()) return bytes.error();
  if (auto s = verify_minisign(*bytes, release.signature, options_.pubkey); !s.ok()) return s.error();
  return bytes;
}

Status Updater::download_and_install() {
  auto release = check();
  if (!release.ok()) return release.error();
  if (!release->has_value()) return AppError::other("no update is available");
  auto package = download_verified(**release);
  if (!package.ok()) return package.error();
  return AppError::other(std::string(kInstallUnsupported));
}

}  // namespace tavrin
