// Token-bucket rate limits (see rate_limit.h).
#include "server/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace vantrel_server {

// Keeps a token balance per key and refills it on demand: take and sweep work out the refill from
// the time since at_ms, so no timer runs. The public calls lock the mutex, and sweep relies on
// take holding it. Burst is raised to at least 1 so that a full bucket covers the default cost.
RateLimiter::RateLimiter(double per_second, double burst, size_t max_keys)
  : rate_(per_second), burst_(std::max(burst, 1.0)), max_keys_(max_keys)
{
}

int RateLimiter::take(const std::string &key, int64_t now_ms, double cost)
{
  if (rate_ <= 0)
    return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_keys_)
      sweep(now_ms);
    // Still full of busy keys: the newcomer waits like everyone over their limit.
    if (buckets_.size() >= max_keys_)
      return 1;
    it = buckets_.emplace(key, Bucket{burst_, now_ms}).first;
  }
  Bucket &b = it->second;
  // A clock that steps back counts as no time passed.
  double elapsed = std::max<int64_t>(0, now_ms - b.at_ms) / 1000.0;
  b.tokens = std::min(burst_, b.tokens + elapsed * rate_);
  b.at_ms = now_ms;
  if (b.tokens >= cost || b.tokens >= burst_) {
    b.tokens -= cost;
    return 0;
  }
  // A cost above the burst waits only for a full bucket. At 2 per second, burst 10 and 3 tokens
  // left, a cost of 50 gives 3.5, rounded up to 4.
  double wait = std::ceil((std::min(cost, burst_) - b.tokens) / rate_);
  return (int)std::max(1.0, std::min(wait, 1e9));
}

void RateLimiter::give_back(const std::string &key, double cost)
{
  if (rate_ <= 0)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = buckets_.find(key);
  if (it != buckets_.end())
    it->second.tokens = std::min(burst_, it->second.tokens + cost);
}

void RateLimiter::sweep(int64_t now_ms)
{
  // A bucket that has refilled completely carries no information: drop it.
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    double elapsed = std::max<int64_t>(0, now_ms - it->second.at_ms) / 1000.0;
    if (it->second.tokens + elapsed * rate_ >= burst_)
      it = buckets_.erase(it);
    else
      ++it;
  }
}

}  // namespace vantrel_server
