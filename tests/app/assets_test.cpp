// Embedded assets: lookup order with its fallback, MIME types, decoding and the page's policy.
#include "app/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

#include "app/app_config.h"

namespace tavrin {
namespace {

std::string brotli(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

class AssetsTest : public ::testing::Test {
 protected:
  void add(std::string path, std::string content) {
    stored_.push_back({std::move(path), brotli(content)});
  }
  AssetTable table(std::string_view hash = {}) {
    assets_.clear();
    for (auto& [p, d] : stored_) {
      assets_.push_back({p, reinterpret_cast<const unsigned char*>(d.data()), d.size()});
    }
    return {assets_, hash};
  }
  std::vector<std::pair<std::string, std::string>> stored_;
  std::vector<EmbeddedAsset> assets_;
};

TEST_F(AssetsTest, LookupTriesPathThenHtmlThenIndexThenThePage) {
  add("/index.html", "<p>page</p>");
  add("/about.html", "about");
  add("/docs/index.html", "docs");
  add("/assets/index-BhQaEjM1.js", "js");
  auto t = table();
  struct Case {
    const char* request;
    const char* served;
  };
  for (auto c : {Case{"/assets/index-BhQaEjM1.js", "/assets/index-BhQaEjM1.js"}, Case{"/about", "/about.html"},
                 Case{"/docs", "/docs/index.html"}, Case{"/", "/index.html"}, Case{"/missing.png", "/index.html"},
                 Case{"/assets/../etc/passwd", "/index.html"}, Case{"", "/index.html"}}) {
    auto* a = find_asset(t, c.request);
    ASSERT_NE(a, nullptr) << c.request;
    EXPECT_EQ(a->path, c.served) << c.request;
  }
}

TEST_F(AssetsTest, PageGoesOutWithThePolicyAndTheScriptHash) {
  add("/index.html", "<!doctype html>");
  add("/assets/a.css", "body{}");
  std::string hash = "'sha256-abc='";
  auto t = table(hash);
  auto page = serve_asset(t, "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime, "text/html");
  EXPECT_EQ(page.body, "<!doctype html>");
  ASSERT_TRUE(page.content_security_policy);
  EXPECT_EQ(*page.content_security_policy, content_security_policy_with_script_hash(hash));
  auto fallback = serve_asset(t, "/settings");
  EXPECT_EQ(fallback.body, "<!doctype html>");
  EXPECT_TRUE(fallback.content_security_policy);
  auto css = serve_asset(t, "/assets/a.css");
  EXPECT_EQ(css.mime, "text/css");
  EXPECT_EQ(css.body, "body{}");
  EXPECT_FALSE(css.content_security_policy);
}

TEST_F(AssetsTest, LargeContentRoundTrips) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  add("/index.html", big);
  auto t = table();
  EXPECT_EQ(serve_asset(t, "/index.html").body, big);
}

TEST_F(AssetsTest, DamagedStreamIsAServerError) {
  stored_.push_back({"/index.html", "not brotli at all"});
  auto t = table();
  EXPECT_FALSE(decompress_asset(t.assets[0]).ok());
  EXPECT_EQ(serve_asset(t, "/").status, 500);
  EXPECT_EQ(serve_asset(AssetTable{}, "/").status, 404);
}

TEST(AssetMime, ByExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/assets/index-BhQaEjM1.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/assets/index-CKKGFevI.css"), "text/css");
  EXPECT_EQ(mime_type_for("/app-icon.png"), "image/png");
  EXPECT_EQ(mime_type_for("/fonts/a.WOFF2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/logo.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/LICENSE"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/a.b/file"), "application/octet-stream");
}

}  // namespace
}  // namespace tavrin
