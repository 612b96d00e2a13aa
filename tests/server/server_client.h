// The score server's tests as a client: requests through the game's own HTTP client
// (src/net), a player's token, a challenge and a submission.
#pragma once
#include "net/net.h"
#include "server_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using json = nlohmann::json;

const std::string version = VANTREL_VERSION_TEXT;
// The fixture's game lasts 9.74 s; the server allows 2 s less.
const double play_seconds = FIXTURE_PASSES / 50.0 - 1.5;

struct NetOnce {
  NetOnce() { net_start(); }
  ~NetOnce() { net_stop(); }
};
NetOnce net_once;

inline NET_ANSWER http(const std::string &method, const std::string &url,
                       const std::string &token = "", const std::string &body = "")
{
  NET_ANSWER a;
  net_request(method.c_str(), url, token.empty() ? nullptr : token.c_str(),
              body.empty() ? nullptr : "application/json", body.empty() ? nullptr : body.data(),
              body.size(), 30, 4 << 20, &a);
  return a;
}

inline std::string token_of(const std::string &server, const std::string &name)
{
  SCORE_ACCOUNT account;
  std::string error;
  EXPECT_TRUE(score_register(server, name, &account, &error)) << error;
  return account.token;
}

// A challenge taken and its game started.
inline long long challenge_of(const std::string &server, const std::string &token)
{
  NET_ANSWER a = http("POST", server + "/api/challenges", token);
  EXPECT_EQ(201, a.status) << a.body;
  long long id = json::parse(a.body, nullptr, false).value("id", 0LL);
  NET_ANSWER s = http("POST", server + "/api/challenges/" + std::to_string(id) + "/start", token);
  EXPECT_EQ(200, s.status) << s.body;
  return id;
}

inline NET_ANSWER submit(const std::string &server, const std::string &token,
                         long long challenge, const std::string &replay)
{
  NET_ANSWER a;
  net_request("POST",
              server + "/api/runs?challenge=" + std::to_string(challenge) + "&version=" + version,
              token.c_str(), "application/octet-stream", replay.data(), replay.size(), 30,
              1 << 20, &a);
  return a;
}

}  // namespace
