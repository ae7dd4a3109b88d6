#pragma once
// The web assets built into the program: a table of brotli-compressed files, looked up by path
// with the page fallbacks, and the answer the pages' scheme sends for a request.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  const unsigned char* data = nullptr;  // brotli stream
  size_t size = 0;
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  // The policy's hash source for the page's script bundle ("'sha256-…'"), empty when none.
  std::string_view script_hash;
};

// The table generated from the built pages (linked into the program only).
const AssetTable& embedded_assets();

// The path, then path + ".html", then path + "/index.html", then "/index.html".
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path);

std::string_view mime_type_for(std::string_view path);

Result<std::string> decompress_asset(const EmbeddedAsset& asset);

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::optional<std::string> content_security_policy;  // set for the HTML page
};

// What a request for `path` is answered with; 404 only when the table has no page at all.
AssetResponse serve_asset(const AssetTable& table, std::string_view path);

}  // namespace tavrin
