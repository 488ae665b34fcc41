#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Machine/MachineReadings.h"

namespace zqm {

/// Where a proxy is and how it is spoken to.
struct Proxy {
    std::string host;  // name or address alone: no user, password, port or brackets
    bool isSocks = false;
};

/// The proxy that a setting names: "http://user:password@host:8080/", "socks5://[::1]:1080", "host:3128", … nullopt
/// when the text is none of that kind.
std::optional<Proxy> parseProxy(std::string_view setting);

/// The proxies of one place of settings, by what goes through them.
struct ProxyHosts {
    std::optional<std::string> http;
    std::optional<std::string> https;
    std::optional<std::string> socks;

    /// The value of a variable; nullopt when it is not set.
    using Variables = std::function<std::optional<std::string>(std::string_view name)>;
    /// What "http_proxy", "https_proxy", "socks_proxy" and "all_proxy" say, in small letters or, failing that, in
    /// capitals.
    static ProxyHosts ofVariables(const Variables& variables);

    /// The host is that for plain requests, else the one of SOCKS.
    ProxyReading reading() const;
};

}  // namespace zqm
