#include <gtest/gtest.h>

#include "Platform/Linux/LinuxSystemFacts.h"
#include "tests/fakes/FakePlatform.h"
#include "tests/fakes/TemporaryTree.h"

namespace zqm {
namespace {

/// The settings as "HTTPEnable=1 HTTPProxy=host"; "none" without any.
std::string written(const std::optional<PropertyDictionary>& settings) {
    if (!settings) return "none";
    std::string text;
    for (const auto& [key, value] : *settings) {
        if (!text.empty()) text += ' ';
        text += key + '=';
        if (const auto* words = asText(&value)) text += *words;
        if (std::holds_alternative<std::int64_t>(value)) text += std::to_string(std::get<std::int64_t>(value));
    }
    return text;
}

class LinuxFacts : public testing::Test {
protected:
    std::string proxies() { return written(facts_.proxySettings()); }

    TemporaryTree tree_;
    RootDirectory root_{tree_.root()};
    FakeSystemSettings settings_;
    VirtualClock clock_;
    LinuxSystemFacts facts_{root_, settings_, clock_, "2.5.0"};
};

TEST_F(LinuxFacts, TakeTheHostOutOfAProxysAddress) {
    for (const auto& [setting, host] : std::initializer_list<std::pair<std::string, std::string>>{
             {"http://proxy.example.com:8080/", "proxy.example.com"},
             {"HTTPS://proxy", "proxy"},
             {"10.0.0.1:3128", "10.0.0.1"},
             {" localhost ", "localhost"},
             {"http://anna:secret@proxy:8080", "proxy"},
             {"anna:secret@proxy", "proxy"},
             {"http://anna:se/cr@et#@proxy:8080/?a", "proxy"},
             {"http://[2001:db8::1]:8080/", "2001:db8::1"},
             {"[fe80::1%eth0]", "fe80::1%eth0"},
             {"http://b\xC3\xBC"
              "cher:80",
              "b\xC3\xBC"
              "cher"},
             {"http://proxy:", "proxy"},
             {"", ""},
             {"http://", ""},
             {"http://:8080", ""},
             {"http://proxy:port", ""},
             {"http://proxy:65536", ""},
             {"http://anna:secret@", ""},
             {"http://[::1", ""},
             {"http://[::1]8080", ""},
             {"::1", ""},
             {"not a proxy", ""},
             {"file:///etc/proxy", ""},
             {"ftp://proxy", ""},
             {"http://\xFF", ""},
         }) {
        settings_.variables["http_proxy"] = setting;
        EXPECT_EQ(proxies(), host.empty() ? "none" : "HTTPEnable=1 HTTPProxy=" + host) << setting;
    }
}

TEST_F(LinuxFacts, CombineTheVariablesOfTheEnvironment) {
    using Variables = std::map<std::string, std::string, std::less<>>;
    for (const auto& [variables, expected] : std::initializer_list<std::pair<Variables, std::string>>{
             {{{"HTTP_PROXY", "big"}}, "HTTPEnable=1 HTTPProxy=big"},
             {{{"HTTP_PROXY", "big"}, {"http_proxy", "small"}}, "HTTPEnable=1 HTTPProxy=small"},
             {{{"HTTP_PROXY", "big"}, {"http_proxy", ""}}, "HTTPEnable=1 HTTPProxy=big"},
             {{{"HTTPS_PROXY", "a"}}, "HTTPSEnable=1"},
             {{{"all_proxy", "socks5h://a:1080"}}, "SOCKSEnable=1 SOCKSProxy=a"},
             {{{"ALL_PROXY", "a"}}, "HTTPEnable=1 HTTPProxy=a HTTPSEnable=1"},
             {{{"http_proxy", "socks://a"}, {"all_proxy", "socks4://b"}}, "SOCKSEnable=1 SOCKSProxy=a"},
             {{{"http_proxy", "a"}, {"https_proxy", "b"}, {"all_proxy", "socks://c"}},
              "HTTPEnable=1 HTTPProxy=a HTTPSEnable=1 SOCKSEnable=1 SOCKSProxy=c"},
             {{{"no_proxy", "a"}}, "none"},
         }) {
        settings_.variables = variables;
        EXPECT_EQ(proxies(), expected);
    }
}

TEST_F(LinuxFacts, FindProxiesInFiles) {
    settings_.variables["HOME"] = "/home/anna";
    const std::string kde = "home/anna/.config/kioslaverc";
    const std::string manual = "[Proxy Settings][Other]\nhttpProxy=no\n[Proxy Settings]\nProxyType=1\n";
    for (const auto& [file, content, expected] : std::initializer_list<std::array<std::string, 3>>{
             {kde, manual + "httpProxy=http://a 8080\nsocksProxy=socks://b 1080\n",
              "HTTPEnable=1 HTTPProxy=a SOCKSEnable=1 SOCKSProxy=b"},
             {kde, manual + "httpsProxy=http://a:8080", "HTTPSEnable=1"},
             {kde, manual + "[Cache]\nhttpProxy=http://a 8080\n", "none"},
             {kde, "[Proxy Settings]\nProxyType=0\nhttpProxy=http://a 8080\n", "none"},
             {"etc/environment", "#http_proxy=x\nexport http_proxy=\"http://a:80/\"\nHTTPS_PROXY='b'\r\n",
              "HTTPEnable=1 HTTPProxy=a HTTPSEnable=1"},
             {"etc/sysconfig/proxy", "PROXY_ENABLED=\"yes\"\nHTTP_PROXY=\"a\"\nSOCKS_PROXY=\"b:1\"\n",
              "HTTPEnable=1 HTTPProxy=a SOCKSEnable=1 SOCKSProxy=b"},
             {"etc/sysconfig/proxy", "PROXY_ENABLED=\"no\"\nHTTP_PROXY=\"a\"\n", "none"},
         }) {
        tree_.write(file, content);
        EXPECT_EQ(proxies(), expected) << content;
        tree_.remove(file);
        clock_.advance(Seconds(10));
    }
}

TEST_F(LinuxFacts, ReadFilesNowAndThenAndPreferTheNearest) {
    tree_.write("etc/sysconfig/proxy", "HTTP_PROXY=d\n");
    EXPECT_EQ(proxies(), "HTTPEnable=1 HTTPProxy=d");
    tree_.write("etc/environment", "http_proxy=c\n");
    clock_.advance(Seconds(9));
    EXPECT_EQ(proxies(), "HTTPEnable=1 HTTPProxy=d") << "files are read every 10 seconds";
    clock_.advance(Seconds(1));
    EXPECT_EQ(proxies(), "HTTPEnable=1 HTTPProxy=c");
    settings_.variables["XDG_CONFIG_HOME"] = "/settings";
    tree_.write("settings/kioslaverc", "[Proxy Settings]\nProxyType=1\nhttpProxy=b\n");
    clock_.advance(Seconds(10));
    EXPECT_EQ(proxies(), "HTTPEnable=1 HTTPProxy=b");
    settings_.variables["https_proxy"] = "a";
    EXPECT_EQ(proxies(), "HTTPSEnable=1") << "the environment is asked each time";
}

TEST_F(LinuxFacts, NameTheSystemAndTheProgram) {
    EXPECT_EQ(facts_.systemVersion(), "Linux");
    tree_.write("proc/sys/kernel/hostname", "secret\n");
    tree_.write("proc/sys/kernel/osrelease", "6.18.44\n");
    EXPECT_EQ(facts_.systemVersion(), "Linux 6.18.44");
    tree_.write("usr/lib/os-release", "PRETTY_NAME=Plain\n");
    EXPECT_EQ(facts_.systemVersion(), "Plain, Linux 6.18.44");
    tree_.write("etc/os-release", "NAME=\"D\"\nPRETTY_NAME=\"Debian \\\"12\\\" (bookworm)\"\nVERSION_ID=\"12\"\n");
    EXPECT_EQ(facts_.systemVersion(), "Debian \"12\" (bookworm), Linux 6.18.44");
    EXPECT_EQ(facts_.bundleText("CFBundleShortVersionString"), "2.5.0");
    EXPECT_EQ(facts_.bundleText("CFBundleVersion"), "2.5.0");
    EXPECT_FALSE(facts_.bundleText("CFBundleName"));
}

}  // namespace
}  // namespace zqm
