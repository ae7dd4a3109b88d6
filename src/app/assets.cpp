// Embedded web assets: lookup with the page fallbacks, MIME types and brotli decoding.
#include "app/assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/app_config.h"

namespace tavrin {

namespace {

const EmbeddedAsset* exact(const AssetTable& table, std::string_view path) {
  for (const auto& a : table.assets) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

}  // namespace

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path) {
  if (auto* a = exact(table, path)) return a;
  std::string p(path);
  if (auto* a = exact(table, p + ".html")) return a;
  if (auto* a = exact(table, p + "/index.html")) return a;
  return exact(table, "/index.html");
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto& [e, type] : kTypes) {
      if (e == ext) return type;
    }
    if (ext == ".txt") return "text/plain";
  }
  return "application/octet-stream";
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return AppError::other("brotli decoder unavailable");
  size_t avail_in = asset.size;
  const uint8_t* next_in = asset.data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<uint8_t, 64 * 1024> buffer{};
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return AppError::other(fmt::format("asset {} is not a complete brotli stream", asset.path));
  }
  return out;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path) {
  AssetResponse r;
  const EmbeddedAsset* asset = find_asset(table, path);
  if (asset == nullptr) {
    r.status = 404;
    r.mime = "text/plain";
    r.body = "not found";
    return r;
  }
  auto body = decompress_asset(*asset);
  if (!body.ok()) {
    r.status = 500;
    r.mime = "text/plain";
    r.body = body.error().display();
    return r;
  }
  r.body = std::move(body).value();
  r.mime = std::string(mime_type_for(asset->path));
  if (r.mime == "text/html") {
    r.content_security_policy = table.script_hash.empty()
                                    ? content_security_policy()
                                    : content_security_policy_with_script_hash(table.script_hash);
  }
  return r;
}

}  // namespace tavrin
