// Updates: manifest reading, version comparison, and minisign verification of packages served
// by a loopback HTTPS server, with key pairs made by minisign at test time.
#include "app/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <map>
#include <mutex>

#include "support/test_support.h"
#include "transcription/tls_test_server.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::TlsConnection;
using testing::TlsTestServer;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, std::string_view data) { std::ofstream(p, std::ios::binary) << data; }

std::string base64(std::string_view data) {
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    ASSERT_TRUE(testing::make_self_signed_certificate(dir_->path()));
    for (const char* name : {"release", "other"}) {
      auto cmd = fmt::format("minisign -G -W -p '{0}/{1}.pub' -s '{0}/{1}.key' </dev/null >/dev/null 2>&1",
                             dir_->path().string(), name);
      ASSERT_EQ(std::system(cmd.c_str()), 0) << "minisign cannot make a key pair";
    }
  }
  static void TearDownTestSuite() { delete dir_; }

  // The base64 .minisig of `data` signed with key `name`; `legacy` for the non-prehashed form.
  static std::string sign(std::string_view data, const char* name, bool legacy = false) {
    auto file = dir_->path() / "package.bin";
    write_file(file, data);
    fs::remove(fs::path(file.string() + ".minisig"));
    auto cmd = fmt::format("minisign -S {} -s '{}/{}.key' -m '{}' -t 'tavrin 1.2.0' </dev/null >/dev/null 2>&1",
                           legacy ? "-l" : "", dir_->path().string(), name, file.string());
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return base64(read_file(file.string() + ".minisig"));
  }
  static std::string pubkey(const char* name = "release") {
    return base64(read_file(dir_->path() / fmt::format("{}.pub", name)));
  }

  void serve(std::map<std::string, std::string> files) {
    files_ = std::move(files);
    server_ = std::make_unique<TlsTestServer>(dir_->path(), [this](TlsConnection& c) {
      std::string body;
      bool found = false;
      {
        std::lock_guard lock(mutex_);
        auto it = files_.find(c.request_path());
        found = it != files_.end();
        if (found) body = it->second;
      }
      if (!found) {
        c.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      c.write(testing::ok_head(static_cast<long long>(body.size())) + body);
      c.wait_for_client_close(std::chrono::milliseconds(500));
    });
  }

  std::string manifest(const std::string& version, const std::string& signature, bool with_platform = true) {
    Json m = {{"version", version}, {"notes", "Corrections"}, {"pub_date", "2026-12-01T10:00:00Z"}};
    m["platforms"] = Json::object();
    if (with_platform) {
      m["platforms"]["linux-x86_64"] = {{"url", server_->url("/Tavrin_1.2.0.tar.gz")}, {"signature", signature}};
    }
    return m.dump();
  }

  Updater updater(std::string key = pubkey()) {
    UpdaterOptions o;
    o.endpoint = server_->url("/latest.json");
    o.pubkey = std::move(key);
    o.current_version = "1.1.3";
    o.ca_file = (dir_->path() / "cert.pem").string();
    o.timeout = std::chrono::milliseconds(10'000);
    return Updater(o);
  }

  static testing::TempDir* dir_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::unique_ptr<TlsTestServer> server_;
};

testing::TempDir* UpdaterTest::dir_ = nullptr;

const std::string kPackage = "the package \x01\x02 bytes";

TEST_F(UpdaterTest, CheckFindsANewerReleaseOnly) {
  serve({});
  std::string sig = sign(kPackage, "release");
  {
    std::lock_guard lock(mutex_);
    files_["/latest.json"] = manifest("1.2.0", sig);
  }
  auto found = updater().check();
  ASSERT_TRUE(found.ok()) << found.error().display();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(to_json_text(to_json(**found)),
            R"({"version":"1.2.0","currentVersion":"1.1.3","date":"2026-12-01T10:00:00Z","body":"Corrections"})");
  for (const char* same_or_older : {"1.1.3", "1.0.9", "1.1.3-rc.1"}) {
    {
      std::lock_guard lock(mutex_);
      files_["/latest.json"] = manifest(same_or_older, sig);
    }
    auto none = updater().check();
    ASSERT_TRUE(none.ok()) << same_or_older;
    EXPECT_FALSE(none->has_value()) << same_or_older;
  }
  {
    std::lock_guard lock(mutex_);
    files_["/latest.json"] = manifest("1.2.0", sig, false);
  }
  EXPECT_EQ(updater().check().error().display(), "the release 1.2.0 has no package for linux-x86_64");
  {
    std::lock_guard lock(mutex_);
    files_["/latest.json"] = "<html>";
  }
  EXPECT_EQ(updater().check().error().display(), "the update manifest is not JSON");
  {
    std::lock_guard lock(mutex_);
    files_.erase("/latest.json");
  }
  EXPECT_FALSE(updater().check().ok());
}

TEST_F(UpdaterTest, PackagesInstallOnlyAfterTheirSignatureVerifies) {
  serve({});
  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"good", kPackage, sign(kPackage, "release"), std::string(kInstallUnsupported)},
      {"good, legacy form", kPackage, sign(kPackage, "release", true), std::string(kInstallUnsupported)},
      {"tampered", kPackage + "!", sign(kPackage, "release"), "the update signature does not match the package"},
      {"other key", kPackage, sign(kPackage, "other"), "the update was signed with another key than the configured one"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex_);
      files_["/latest.json"] = manifest("1.2.0", c.signature);
      files_["/Tavrin_1.2.0.tar.gz"] = c.served;
    }
    auto s = updater().download_and_install();
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error().display(), c.error) << c.what;
  }
}

TEST_F(UpdaterTest, VerificationEdgeCases) {
  std::string sig = sign(kPackage, "release");
  EXPECT_TRUE(verify_minisign(kPackage, sig, pubkey()).ok());
  // The public key as the file's text or its key line alone.
  std::string key_text = read_file(dir_->path() / "release.pub");
  EXPECT_TRUE(verify_minisign(kPackage, sig, key_text).ok());
  EXPECT_TRUE(verify_minisign(kPackage, sig, key_text.substr(key_text.find('\n') + 1)).ok());

  // An altered trusted comment breaks the global signature.
  std::string text;
  ASSERT_EQ(sodium_init() >= 0, true);
  {
    std::string raw(sig.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), sig.data(), sig.size(), nullptr, &len,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    raw.resize(len);
    text = raw;
  }
  auto altered = text;
  altered.replace(altered.find("tavrin 1.2.0"), 12, "tavrin 9.9.9");
  EXPECT_EQ(verify_minisign(kPackage, altered, pubkey()).error().display(),
            "the update signature's trusted comment was altered");
  EXPECT_EQ(verify_minisign(kPackage, "bm90IGEgc2lnbmF0dXJl", pubkey()).error().display(),
            "the update signature is malformed");
  EXPECT_EQ(verify_minisign(kPackage, sig, "not a key").error().display(), "the update public key is invalid");
}

TEST(UpdateManifest, RefusesPlainHttpPackages) {
  UpdaterOptions o;
  o.current_version = "1.1.3";
  auto r = parse_update_manifest(
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"http://x/p","signature":"s"}}})", o);
  EXPECT_EQ(r.error().display(), "the update package address is not HTTPS");
  EXPECT_EQ(parse_update_manifest(R"({"version":"two"})", o).error().display(),
            "the update manifest has an invalid version `two`");
}

}  // namespace
}  // namespace tavrin
