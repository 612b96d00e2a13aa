// Token buckets per key (a request address, a player): refill per second up to a burst.
// The table forgets full buckets and never holds more than its cap of keys, so a flood of
// addresses cannot grow the server's memory. Addresses live only here, in memory.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vantrel_server {

class RateLimiter {
public:
  // rate 0 turns the limit off.
  RateLimiter(double per_second, double burst, size_t max_keys = 100000);
  // 0 when the request may go ahead (cost tokens taken), else the seconds to wait. A full
  // bucket lets any cost through and goes into debt, so a cost above the burst (the passes
  // of one very long game) passes once the bucket has refilled, and then only.
  int take(const std::string &key, int64_t now_ms, double cost = 1);
  // Returns what take took, when a later limit refused the request after all.
  void give_back(const std::string &key, double cost);

private:
  struct Bucket {
    double tokens;
    int64_t at_ms;
  };
  void sweep(int64_t now_ms);
  double rate_, burst_;
  size_t max_keys_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace vantrel_server
