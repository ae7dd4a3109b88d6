// Guards the model download against a local HTTPS server: progress, verification and failures.
#include "transcription/model_download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <future>
#include <mutex>
#include <random>

#include "support/test_basics.h"
#include "tls_test_server.h"

namespace tavrin {
namespace {

using testing::TempDir;
using testing::TlsConnection;
using testing::TlsTestServer;

std::string sha256_hex(const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", out[i]);
  return hex;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ModelDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir();
    ASSERT_TRUE(testing::make_self_signed_certificate(certs_->path()));
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  void SetUp() override {
    std::mt19937 rng(7);
    body_.resize(300000);
    for (auto& c : body_) c = static_cast<char>(rng());
    context_.active_profile = WhisperModelProfile::Medium;
    context_.model_dirs = {.downloaded = dir_.path() / "data" / "models", .resources = dir_.path() / "resources" / "models"};
    context_.progress = [this](const ModelDownloadProgress& progress) {
      std::lock_guard lock(mutex_);
      payloads_.push_back(to_json_text(progress));
    };
    context_.spawn_blocking = [](std::function<void()> work) { return std::async(std::launch::async, std::move(work)); };
  }

  void serve(TlsTestServer::Handler handler) {
    server_ = std::make_unique<TlsTestServer>(certs_->path(), std::move(handler));
  }

  DownloadSettings settings() const {
    DownloadSettings s = DownloadSettings::builtin();
    s.sources[0] = ModelSource{server_->url("/ggml-base.bin?download=true"), body_.size(), sha256_hex(body_)};
    s.ca_file = (certs_->path() / "cert.pem").string();
    s.connect_timeout_secs = 5;
    s.low_speed_limit_bytes = 1024;
    s.low_speed_time_secs = 1;
    return s;
  }

  DownloadOutcome download(const std::string& profile = "small") {
    return download_whisper_model(context_, profile, settings_override_ ? *settings_override_ : settings());
  }

  std::vector<Json> events() {
    std::vector<Json> out;
    for (const auto& payload : payloads()) out.push_back(Json::parse(payload));
    return out;
  }
  // The payloads as they were sent.
  std::vector<std::string> payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

  std::filesystem::path models() const { return dir_.path() / "data" / "models"; }
  std::filesystem::path final_path() const { return models() / "ggml-base.bin"; }
  std::filesystem::path temp_path() const { return models() / "ggml-base.bin.download"; }

  // Sends `head` and then the body in pieces.
  static void send(TlsConnection& c, const std::string& head, const std::string& body, size_t piece = 16384) {
    c.write(head);
    for (size_t i = 0; i < body.size(); i += piece) c.write(std::string_view(body).substr(i, piece));
  }

  static TempDir* certs_;
  TempDir dir_;
  DownloadContext context_;
  std::mutex mutex_;
  std::vector<std::string> payloads_;  // the progress records in the order they were reported
  std::string body_;
  std::unique_ptr<TlsTestServer> server_;
  std::optional<DownloadSettings> settings_override_;
};

TempDir* ModelDownloadTest::certs_ = nullptr;

TEST_F(ModelDownloadTest, StreamsVerifiesAndInstallsWithProgressInOrder) {
  serve([this](TlsConnection& c) { send(c, testing::ok_head(static_cast<long long>(body_.size())), body_); });
  auto outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  EXPECT_EQ(slurp(final_path()), body_);
  EXPECT_FALSE(std::filesystem::exists(temp_path()));

  // The answer is the options for the profile that was active, with the new file installed.
  Json options = to_json(*outcome.options);
  EXPECT_EQ(options["activeProfile"], "medium");
  EXPECT_EQ(options["options"][0]["status"], "installed");

  auto ev = events();
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(payloads().front(),
            R"({"profile":"small","downloadedBytes":0,"totalBytes":null,"percent":null,"status":"starting","errorMessage":null})");
  uint64_t previous = 0;
  for (size_t i = 1; i + 1 < ev.size(); ++i) {
    EXPECT_EQ(ev[i]["status"], "downloading");
    EXPECT_EQ(ev[i]["totalBytes"], body_.size());
    EXPECT_GT(ev[i]["downloadedBytes"].get<uint64_t>(), previous);
    previous = ev[i]["downloadedBytes"].get<uint64_t>();
    EXPECT_DOUBLE_EQ(ev[i]["percent"].get<double>(), static_cast<double>(previous) / body_.size() * 100.0);
  }
  EXPECT_EQ(previous, body_.size());
  EXPECT_EQ(payloads().back(), fmt::format(R"({{"profile":"small","downloadedBytes":{0},"totalBytes":{0},)"
                                           R"("percent":100,"status":"complete","errorMessage":null}})",
                                           body_.size()));
}

TEST_F(ModelDownloadTest, WithoutAnnouncedLengthTheCompleteEventHasNoTotal) {
  serve([this](TlsConnection& c) {
    c.write(testing::ok_head(-1));
    for (size_t i = 0; i < body_.size(); i += 50000) c.write(testing::chunk(std::string_view(body_).substr(i, 50000)));
    c.write(testing::chunk(""));
  });
  auto outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  auto ev = events();
  EXPECT_EQ(ev[1]["status"], "downloading");
  EXPECT_EQ(ev[1]["totalBytes"], body_.size());
  EXPECT_EQ(ev.back()["status"], "complete");
  EXPECT_TRUE(ev.back()["totalBytes"].is_null());
  EXPECT_TRUE(ev.back()["percent"].is_null());
}

TEST_F(ModelDownloadTest, AlreadyInstalledAnswersAtOnceWithoutEvents) {
  std::filesystem::create_directories(dir_.path() / "resources" / "models");
  std::ofstream(dir_.path() / "resources" / "models" / "ggml-base.bin") << "shipped";
  serve([](TlsConnection&) {});
  auto outcome = download();
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(server_->connections(), 0);
  EXPECT_FALSE(std::filesystem::exists(models()));
}

TEST_F(ModelDownloadTest, UnknownProfileFailsBeforeAnything) {
  serve([](TlsConnection&) {});
  for (const char* profile : {"Small", " small", "tiny", ""}) {
    auto outcome = download(profile);
    EXPECT_EQ(outcome.error, std::string("Unknown Whisper model profile: ") + profile);
  }
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(std::filesystem::exists(models()));
}

struct FailureCase {
  const char* name;
  std::function<void(TlsConnection&, const std::string& body)> respond;
  std::function<std::string(const std::string& body)> message;
  bool error_event;
  bool temp_left;
};

TEST_F(ModelDownloadTest, EveryFailureHasItsTextEventAndTemporaryFileFate) {
  const std::vector<FailureCase> cases = {
      {"http 404",
       [](TlsConnection& c, const std::string&) {
         c.write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
       },
       [](const std::string&) { return std::string("Model download failed with HTTP 404 Not Found"); }, true, false},
      {"http 500",
       [](TlsConnection& c, const std::string&) {
         c.write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
       },
       [](const std::string&) { return std::string("Model download failed with HTTP 500 Internal Server Error"); },
       true, false},
      {"announced size differs",
       [](TlsConnection& c, const std::string& body) { send(c, testing::ok_head(12345), body.substr(0, 12345)); },
       [](const std::string& body) {
         return fmt::format("Model download size mismatch: expected {} bytes, server announced 12345 bytes",
                            body.size());
       },
       true, false},
      {"longer body",
       [](TlsConnection& c, const std::string& body) {
         c.write(testing::ok_head(-1));
         c.write(testing::chunk(body));
         c.write(testing::chunk("tail"));
         c.write(testing::chunk(""));
       },
       [](const std::string& body) {
         return fmt::format("Model download exceeded expected size: expected {} bytes", body.size());
       },
       true, false},
      {"short body",
       [](TlsConnection& c, const std::string& body) {
         send(c, testing::ok_head(-1), "");
         c.write(testing::chunk(body.substr(0, 1000)));
         c.write(testing::chunk(""));
       },
       [](const std::string& body) {
         return fmt::format("Model download size mismatch: expected {} bytes, got 1000 bytes", body.size());
       },
       true, false},
      {"other content",
       [](TlsConnection& c, const std::string& body) {
         std::string other = body;
         other[100] ^= 1;
         send(c, testing::ok_head(static_cast<long long>(other.size())), other);
       },
       [](const std::string&) { return std::string("Model checksum mismatch after download"); }, true, false},
      {"connection dropped",
       [](TlsConnection& c, const std::string& body) {
         send(c, testing::ok_head(static_cast<long long>(body.size())), body.substr(0, 40000));
         c.drop();
       },
       [](const std::string&) { return std::string("Unable to read model download: "); }, false, true},
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    payloads_.clear();
    serve([&](TlsConnection& c) { fc.respond(c, body_); });
    auto outcome = download();
    ASSERT_FALSE(outcome.ok());
    const std::string expected = fc.message(body_);
    if (expected.back() == ' ')
      EXPECT_EQ(outcome.error.rfind(expected, 0), 0u) << outcome.error;
    else
      EXPECT_EQ(outcome.error, expected);
    auto ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front()["status"], "starting");
    if (fc.error_event) {
      EXPECT_EQ(ev.back()["status"], "error");
      EXPECT_EQ(ev.back()["errorMessage"], outcome.error);
    } else {
      EXPECT_NE(ev.back()["status"], "error");
    }
    EXPECT_EQ(std::filesystem::exists(temp_path()), fc.temp_left);
    EXPECT_FALSE(std::filesystem::exists(final_path()));
    std::filesystem::remove(temp_path());
  }
}

TEST_F(ModelDownloadTest, ErrorEventsCarryTheTablesCounts) {
  serve([this](TlsConnection& c) { send(c, testing::ok_head(12345), body_.substr(0, 12345)); });
  (void)download();
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1]["downloadedBytes"], 0);
  EXPECT_EQ(ev[1]["totalBytes"], 12345);
  EXPECT_EQ(ev[1]["percent"], 0.0);
  EXPECT_NE(payloads()[1].find(R"("percent":0,)"), std::string::npos) << payloads()[1];

  payloads_.clear();
  serve([this](TlsConnection& c) {
    c.write(testing::ok_head(-1));
    c.write(testing::chunk(body_ + "tail"));
    c.write(testing::chunk(""));
  });
  (void)download();
  ev = events();
  EXPECT_EQ(ev.back()["status"], "error");
  EXPECT_GT(ev.back()["downloadedBytes"].get<uint64_t>(), body_.size());
  EXPECT_EQ(ev.back()["totalBytes"], body_.size());
  EXPECT_EQ(ev.back()["percent"], 100.0);
}

// The percent is written in the shortest form that reads back as the same double.
TEST_F(ModelDownloadTest, PercentIsTheShortestRoundTripDecimal) {
  struct Case {
    uint64_t downloaded, total;
    const char* percent;
  };
  for (Case c : {Case{0, 1000, "0"}, Case{1000, 1000, "100"}, Case{2000, 1000, "100"}, Case{375, 1000, "37.5"},
                 Case{6013720, 148000000, "4.063324324324324"}, Case{49057188, 148000000, "33.14674864864865"},
                 Case{1, 574041195, "1.742035255849539e-07"}}) {
    payloads_.clear();
    emit_download_progress(context_.progress, WhisperModelProfile::Small, c.downloaded, c.total, "downloading", std::nullopt);
    const std::string text = payloads().at(0);
    EXPECT_NE(text.find(fmt::format(R"("percent":{},"status")", c.percent)), std::string::npos) << text;
    const double expected = std::min(static_cast<double>(c.downloaded) / static_cast<double>(c.total) * 100.0, 100.0);
    EXPECT_EQ(Json::parse(text)["percent"].get<double>(), expected) << text;
  }
}

TEST_F(ModelDownloadTest, StaleTemporaryFileIsReplacedAndUnreachableServerFails) {
  std::filesystem::create_directories(models());
  std::ofstream(temp_path()) << "stale partial data";
  serve([](TlsConnection&) {});
  auto s = settings();
  server_.reset();  // nothing listens on that port any more
  settings_override_ = s;
  auto outcome = download();
  EXPECT_EQ(outcome.error.rfind("Unable to start model download: ", 0), 0u) << outcome.error;
  EXPECT_FALSE(std::filesystem::exists(temp_path()));
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1]["status"], "error");
  EXPECT_TRUE(ev[1]["totalBytes"].is_null());
}

TEST_F(ModelDownloadTest, UntrustedCertificateFailsToStart) {
  serve([this](TlsConnection& c) { send(c, testing::ok_head(static_cast<long long>(body_.size())), body_); });
  TempDir other;
  ASSERT_TRUE(testing::make_self_signed_certificate(other.path()));
  auto s = settings();
  s.ca_file = (other.path() / "cert.pem").string();
  settings_override_ = s;
  auto outcome = download();
  EXPECT_EQ(outcome.error.rfind("Unable to start model download: ", 0), 0u) << outcome.error;
  EXPECT_FALSE(std::filesystem::exists(final_path()));
}

TEST_F(ModelDownloadTest, StalledTransferIsAbandoned) {
  serve([this](TlsConnection& c) {
    send(c, testing::ok_head(static_cast<long long>(body_.size())), body_.substr(0, 100));
    c.wait_for_client_close(std::chrono::seconds(20));
  });
  const auto started = std::chrono::steady_clock::now();
  auto outcome = download();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(outcome.error.rfind("Unable to read model download: ", 0), 0u) << outcome.error;
  EXPECT_TRUE(std::filesystem::exists(temp_path()));  // partial, removed by the next attempt
}

TEST_F(ModelDownloadTest, StalledResponseHeadIsAbandoned) {
  serve([](TlsConnection& c) { c.wait_for_client_close(std::chrono::seconds(20)); });
  auto outcome = download();
  EXPECT_EQ(outcome.error.rfind("Unable to start model download: ", 0), 0u) << outcome.error;
  EXPECT_EQ(events().back()["status"], "error");
}

TEST_F(ModelDownloadTest, FinalFileThatAppearsDuringTheDownloadIsKept) {
  serve([this](TlsConnection& c) {
    send(c, testing::ok_head(static_cast<long long>(body_.size())), body_.substr(0, 1000));
    std::ofstream(final_path()) << "copied in by hand";
    c.write(std::string_view(body_).substr(1000));
  });
  auto outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  EXPECT_EQ(slurp(final_path()), "copied in by hand");
  EXPECT_FALSE(std::filesystem::exists(temp_path()));
  EXPECT_EQ(events().back()["status"], "complete");
}

TEST_F(ModelDownloadTest, ALinkToNothingAtTheFinalPathIsReplacedByTheModel) {
  // Such a link does not count as an installed model, so keeping it would throw every
  // verified download away.
  std::filesystem::create_directories(models());
  std::filesystem::create_symlink(dir_.path() / "gone.bin", final_path());
  serve([this](TlsConnection& c) { send(c, testing::ok_head(static_cast<long long>(body_.size())), body_); });
  auto outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  EXPECT_FALSE(std::filesystem::is_symlink(final_path()));
  EXPECT_EQ(slurp(final_path()), body_);
  EXPECT_FALSE(std::filesystem::exists(temp_path()));
  EXPECT_EQ(to_json(*outcome.options)["options"][0]["status"], "installed");
}

TEST_F(ModelDownloadTest, FollowsRedirects) {
  serve([this](TlsConnection& c) {
    if (c.request_path().rfind("/ggml-base.bin", 0) == 0) {
      c.write("HTTP/1.1 302 Found\r\nLocation: /cdn/blob\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
      send(c, testing::ok_head(static_cast<long long>(body_.size())), body_);
    }
  });
  auto outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  EXPECT_EQ(server_->connections(), 2);
}

TEST(HttpStatusTextTest, ReasonPhrases) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

TEST(DownloadSettingsTest, BuiltInTableUsesTheHostedFiles) {
  auto s = DownloadSettings::builtin();
  EXPECT_EQ(s.sources[1].url, "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin?download=true");
  EXPECT_EQ(s.sources[2].expected_size, 574041195u);
  EXPECT_FALSE(s.ca_file.has_value());
  EXPECT_EQ(s.low_speed_time_secs, 30);
}

TEST(DownloadSettingsTest, SourcesFromJsonReplaceOnlyTheProfilesNamed) {
  const std::string digest(64, 'a');
  auto s = download_settings_from_json(R"({"caFile": "/tmp/ca.pem", "sources": {"small":
      {"url": "https://127.0.0.1:4443/m.bin", "expectedSize": 42, "expectedSha256": ")" + digest + R"("}}})");
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s->sources[0].url, "https://127.0.0.1:4443/m.bin");
  EXPECT_EQ(s->sources[0].expected_size, 42u);
  EXPECT_EQ(s->sources[0].expected_sha256, digest);
  EXPECT_EQ(s->sources[1].url, DownloadSettings::builtin().sources[1].url);
  EXPECT_EQ(s->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(s->low_speed_time_secs, 30);

  auto empty = download_settings_from_json("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->sources[2].url, DownloadSettings::builtin().sources[2].url);
  EXPECT_FALSE(empty->ca_file.has_value());
}

TEST(DownloadSettingsTest, SourcesFromJsonRefuseWhatWouldWeakenTheChecks) {
  const std::string digest(64, 'a');
  const auto with = [&](const std::string& name, const std::string& url, const std::string& sha) {
    return R"({"sources": {")" + name + R"(": {"url": ")" + url + R"(", "expectedSize": 1, "expectedSha256": ")" +
           sha + R"("}}})";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "Model sources: not a JSON object"},
      {"[]", "Model sources: not a JSON object"},
      {R"({"sources": []})", "Model sources: \"sources\" is not an object"},
      {with("tiny", "https://h/m", digest), "Model sources: unknown profile tiny"},
      {with("small", "http://h/m", digest), "Model sources: small is not served over https"},
      {with("small", "https://h/m", std::string(63, 'a')), "Model sources: small has no lower-case SHA-256 digest"},
      {with("small", "https://h/m", std::string(64, 'A')), "Model sources: small has no lower-case SHA-256 digest"},
      {R"({"sources": {"small": {"url": "https://h/m", "expectedSize": 1}}})", "Model sources: missing field"},
      {R"({"caFile": 3})", "Model sources: invalid type"},
  };
  for (const auto& [text, message] : cases) {
    auto s = download_settings_from_json(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_TRUE(s.error().display().starts_with(message)) << text << ": " << s.error().display();
  }
}

}  // namespace
}  // namespace tavrin
