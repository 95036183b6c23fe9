#include <gtest/gtest.h>

#include <algorithm>

#include "ml/loopback_server.h"
#include "ml/models/download.h"
#include "ml/support.h"
#include "ml/verify.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tsr {
namespace {

namespace fs = std::filesystem;
using ml::models::download_verified;
using test_support::TempDir;

// A response body handed out in pieces of at most `piece` bytes.
class MemoryReader final : public ml::models::ByteReader {
public:
    MemoryReader(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min({buffer.size(), piece_, bytes_.size() - offset_});
        std::copy_n(bytes_.data() + offset_, n, buffer.data());
        offset_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t offset_ = 0;
};

std::string body_of(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return s;
}

std::string digest_of(std::string_view bytes) {
    ml::Sha256 d;
    d.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return d.finish_hex();
}

TEST(VerifyModelBytes, SizeAndLowercaseDigest) {
    const std::string body = body_of(1000);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    const std::string digest = digest_of(body);
    EXPECT_TRUE(ml::verify_model_bytes(bytes, 1000, digest));

    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    std::string changed = body;
    changed[500] ^= 1;
    const std::span<const std::uint8_t> changed_bytes(reinterpret_cast<const std::uint8_t*>(changed.data()),
                                                      changed.size());
    struct Case {
        std::span<const std::uint8_t> bytes;
        std::uint64_t size;
        std::string digest;
    };
    const Case refused[] = {
        {bytes.first(999), 1000, digest},  // one byte short
        {bytes, 1001, digest},
        {bytes, 1000, upper},
        {changed_bytes, 1000, digest},
        {bytes, 1000, ""},
    };
    for (const Case& c : refused) {
        auto ok = ml::verify_model_bytes(c.bytes, c.size, c.digest);
        ASSERT_FALSE(ok);
        EXPECT_EQ(ok.error(), "Model verification failed (size or SHA-256). The model was rejected.");
    }
}

TEST(DownloadVerified, MovesAVerifiedFileIntoPlace) {
    TempDir dir("ml-download");
    const std::string body = body_of(200000);
    const fs::path target = dir / "models/u2net.onnx";
    MemoryReader reader(body, 50000);
    ml_test::RecordingSink sink;
    auto ok = download_verified(reader, target, body.size(), digest_of(body), sink);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(test_support::read_file(target), body);
    EXPECT_EQ(test_support::names_in(dir / "models"), std::vector<std::string>{"u2net.onnx"});
    // Each piece is reported against the pinned size from the first report on.
    const std::vector<ml_test::Report> expected{
        {"Downloading model", 50000, 200000},
        {"Downloading model", 100000, 200000},
        {"Downloading model", 150000, 200000},
        {"Downloading model", 200000, 200000},
    };
    EXPECT_EQ(sink.reports(), expected);
}

TEST(DownloadVerified, RejectedDownloadsLeaveNothingBehind) {
    const std::string body = body_of(100000);
    const std::string digest = digest_of(body);
    struct Case {
        std::string served;
        std::string error;
    };
    const Case cases[] = {
        {body + "x", "Model exceeds its pinned size; download rejected"},
        {body.substr(0, body.size() - 1), "Model verification failed (size or SHA-256). The download was rejected."},
        {std::string(body).replace(10, 1, "?"), "Model verification failed (size or SHA-256). The download was rejected."},
    };
    for (const Case& c : cases) {
        TempDir dir("ml-download");
        MemoryReader reader(c.served, 65536);
        ml_test::RecordingSink sink;
        auto ok = download_verified(reader, dir / "u2net.onnx", body.size(), digest, sink);
        ASSERT_FALSE(ok);
        EXPECT_EQ(ok.error(), c.error);
        EXPECT_TRUE(test_support::names_in(dir.path).empty());
    }
}

TEST(DownloadVerified, CancellationKeepsThePreviousModel) {
    TempDir dir("ml-download");
    const fs::path target = dir / "u2net.onnx";
    test_support::write_file(target, std::string_view("previous"));
    const std::string body = body_of(300000);
    MemoryReader reader(body, 65536);
    ml_test::RecordingSink sink;
    sink.cancel_after_reports(2);
    auto ok = download_verified(reader, target, body.size(), digest_of(body), sink);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(), "Cancelled");
    EXPECT_EQ(test_support::read_file(target), "previous");
    EXPECT_EQ(test_support::names_in(dir.path), std::vector<std::string>{"u2net.onnx"});
}

TEST(DownloadVerified, TargetWithoutFolder) {
    MemoryReader reader("", 1);
    ml_test::RecordingSink sink;
    auto ok = download_verified(reader, "u2net.onnx", 0, "", sink);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(), "Invalid model path");
}

// A proxy set for the developer's shell must not take the loopback requests.
struct NoProxy {
    test_support::ScopedEnv env{{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
};

TEST(HttpDownload, StreamsAResponseFromALoopbackServer) {
    NoProxy direct;
    TempDir dir("ml-http");
    const std::string body = body_of(300000);
    ml_test::LoopbackServer server({ml_test::LoopbackServer::ok(body)});
    auto response = ml::models::http_get(server.url());
    ASSERT_TRUE(response) << response.error();
    ml_test::RecordingSink sink;
    auto ok = download_verified(**response, dir / "models/model.onnx", body.size(), digest_of(body), sink);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(test_support::read_file(dir / "models/model.onnx"), body);
    EXPECT_EQ(sink.reports().back(), (ml_test::Report{"Downloading model", 300000, 300000}));
}

TEST(HttpDownload, ErrorStatusAndRefusedConnection) {
    NoProxy direct;
    {
        ml_test::LoopbackServer server({ml_test::LoopbackServer::status(404, "Not Found")});
        auto response = ml::models::http_get(server.url());
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), "The requested URL returned error: 404");
    }
    // A port nothing listens on any more.
    std::string url;
    {
        ml_test::LoopbackServer server({});
        url = server.url();
    }
    auto refused = ml::models::http_get(url);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("127.0.0.1"), std::string::npos) << refused.error();
}

TEST(SavedWithoutSync, Message) {
    EXPECT_EQ(ml::models::saved_without_sync_message("/a/b.png", "Input/output error"),
              "Saved /a/b.png, but could not sync its directory: Input/output error");
}

}  // namespace
}  // namespace tsr
