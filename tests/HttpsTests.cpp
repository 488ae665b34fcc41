#include "Platform/Posix/CurlHttpClient.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "Platform/Posix/PosixCommands.h"
#include "tests/fakes/TemporaryTree.h"

namespace zqm {
namespace {

using namespace std::chrono_literals;

/// tests/tls_server.py as a child process.
class TlsServer {
public:
    TlsServer() {
        std::istringstream lines(outputUpTo("ready\n"));
        for (std::string name, port; lines >> name >> port;) hosts_[name] = "https://127.0.0.1:" + port;
    }
    std::string authorities() const { return tree_.path("authorities.pem"); }
    std::string url(const std::string& server, const std::string& target) const { return hosts_.at(server) + target; }
    std::string outputUpTo(const std::string& end) {
        std::string output;
        while (output.find(end) == std::string::npos) output += child_->read(Seconds(60)).value();
        return output;
    }

private:
    TemporaryTree tree_;
    std::unique_ptr<Child> child_ =
        PosixCommands().launch("/usr/bin/env", {"python3", ZQM_TEST_DATA "/tls_server.py", tree_.root()});
    std::map<std::string, std::string> hosts_;
};

class Https : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<TlsServer>();
        ::setenv("ZQM_CA_FILE", server_->authorities().c_str(), 1);
        ::setenv("no_proxy", "127.0.0.1", 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("ZQM_CA_FILE");
        server_.reset();
    }

    static HttpRequest at(std::string url) {
        HttpRequest request;
        request.url = std::move(url);
        return request;
    }
    static HttpRequest get(const std::string& target, const std::string& server = "good") {
        return at(server_->url(server, target));
    }
    static HttpRequest post(const std::string& target, std::string body, std::string contentType = "text/plain") {
        HttpRequest request = get(target);
        request.method = "POST";
        request.contentType = std::move(contentType);
        request.body = std::move(body);
        return request;
    }
    static std::future<HttpReply> start(HttpClient& client, HttpRequest request) {
        auto reply = std::make_shared<std::promise<HttpReply>>();
        client.start(std::move(request), [reply](HttpReply answer) { reply->set_value(std::move(answer)); });
        return reply->get_future();
    }

    static inline std::unique_ptr<TlsServer> server_;
};

TEST_F(Https, BringsStatusAndBody) {
    CurlHttpClient client;
    const std::string sent(60'000, '\0');
    HttpRequest large = post("/bytes?1000000", "");
    large.wantsAnswerBody = false;
    for (const auto& [request, status, body] : std::initializer_list<std::tuple<HttpRequest, int, std::string>>{
             {get("/bytes?65536"), 200, std::string(65536, 'x')},
             {get("/echo"), 201, "GET|None|"},
             {post("/echo", sent), 201, "POST|text/plain|" + sent},
             {post("/echo", "{}", ""), 201, "POST|None|{}"},
             {get("/again?5"), 200, "x"},
             {post("/redirect?/echo", "kept"), 201, "POST|text/plain|kept"},
             {large, 200, ""},
         }) {
        const HttpReply reply = start(client, request).get();
        EXPECT_EQ(reply.status, status) << request.url << " " << reply.error.value_or("");
        EXPECT_TRUE(reply.body == body) << request.url << " " << reply.body.substr(0, 100);
    }
}

TEST_F(Https, SaysInGeneralWordsWhyThereIsNoAnswer) {
    CurlHttpClient client;
    const auto expectError = [](HttpClient& asked, const HttpRequest& request, const char* error) {
        const HttpReply reply = start(asked, request).get();
        EXPECT_TRUE(reply.error == error && !reply.status && reply.body.empty()) << *reply.error << " " << request.url;
    };
    for (const auto& [request, error] : std::initializer_list<std::pair<HttpRequest, const char*>>{
             {at("https://127.0.0.1:1/"), "no connection"},
             {get("/bytes?1", "elsewhere"), "no secure connection"},
             {get("/bytes?1", "untrusted"), "no secure connection"},
             {get("/bytes?65537"), "response too large"},
             {get("/garbage"), "request failed"},
             {get("/redirect?http://127.0.0.1:1/"), "request failed"},
             {get("/again?6"), "request failed"},
             {at("http://127.0.0.1:1/"), "request failed"},
         }) {
        expectError(client, request, error);
    }
    CurlHttpClient withoutFunctions("libm.so.6");
    expectError(withoutFunctions, get("/echo"), "no way to send requests");
    ::setenv("https_proxy", "htps://alice:secret@proxy.example", 1);
    expectError(client, at("https://a.example/"), "no connection");
    ::unsetenv("https_proxy");
    ::unsetenv("ZQM_CA_FILE");
    CurlHttpClient trusting;
    ::setenv("ZQM_CA_FILE", server_->authorities().c_str(), 1);
    expectError(trusting, get("/bytes?1"), "no secure connection");
}

TEST_F(Https, TellsBeforehandWhatWillKeepItFromWorking) {
    const std::string authorities = server_->authorities();
    const TemporaryTree tree;  // with one that begins in what is read first, and ends in what is read then
    tree.write("late.pem", std::string(16384 - 32, '#') + "\n-----BEGIN TRUSTED CERTIFICATE-----\n");
    for (const auto& [name, value, told] : std::initializer_list<std::tuple<const char*, std::string, const char*>>{
             {"ZQM_CA_FILE", authorities, ""},
             {"ZQM_CA_FILE", tree.path("late.pem"), ""},
             {"ZQM_CA_FILE", "/nowhere.pem", "ZQM_CA_FILE: /nowhere.pem: No such file or directory; "},
             {"ZQM_CA_FILE", "/proc/self/status", "ZQM_CA_FILE: /proc/self/status: no certificate in it (PEM); "},
             {"https_proxy", "proxy.example", ""},
             {"HTTPS_PROXY", "HTTP://alice:se@cret@[2001:db8::1]:3128/", ""},
             {"https_proxy", "htps://alice:secret@proxy.example", "https_proxy is not "},
             {"HTTPS_PROXY", "alice:secret@proxy.example:65536", "HTTPS_PROXY is not "},
             {"all_proxy", "http://alice:secret@", "all_proxy is not "},
         }) {
        ::setenv(name, value.c_str(), 1);
        std::string lines;
        for (const std::string& line : CurlHttpClient().obstacles()) lines += line + '\n';
        EXPECT_TRUE(*told ? lines.starts_with(told) : lines.empty()) << name << '=' << value << ": " << lines;
        EXPECT_EQ(lines.find("secret"), lines.npos) << lines;
        ::unsetenv(name);
        ::setenv("ZQM_CA_FILE", authorities.c_str(), 1);
    }
}

TEST_F(Https, TheTimeoutEndsEveryKindOfStall) {
    CurlHttpClient client;
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::future<HttpReply>> replies;
    for (HttpRequest request : {get("/slow"), get("/", "silent"), post("/stall", std::string(20'000'000, 'x'))}) {
        request.timeout = 300ms;
        replies.push_back(start(client, request));
    }
    for (auto& reply : replies) EXPECT_EQ(reply.wait_until(begin + 290ms), std::future_status::timeout);
    for (auto& reply : replies) EXPECT_EQ(reply.get().error, "timed out");
    server_->outputUpTo("stalled\n");
}

TEST_F(Https, DestructionCancelsEverythingAtOnce) {
    auto client = std::make_unique<CurlHttpClient>();
    std::vector<std::future<HttpReply>> replies;
    replies.push_back(start(*client, post("/stall", std::string(20'000'000, 'x'))));
    for (int i = 0; i < 9; ++i) replies.push_back(start(*client, get("/", "silent")));
    server_->outputUpTo("stalled\n");
    client.reset();
    for (auto& reply : replies) EXPECT_EQ(reply.get().error, "cancelled");
}

}  // namespace
}  // namespace zqm
