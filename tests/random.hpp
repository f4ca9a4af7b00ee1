// Seeded random choices, for the tests that draw their sessions at random
// (the random sessions and the soak at a terminal), and their seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace chance {

// The seed that the environment variable `variable` names, to replay a run;
// else `ciSeed`, if given, when CI is "true"; else a new one.
inline std::uint64_t seedFrom(const char* variable,
                              std::optional<std::uint64_t> ciSeed = {}) {
  if (const char* fixed = std::getenv(variable)) {
    return std::uint64_t{std::strtoull(fixed, nullptr, 10)};
  }
  const char* ci = std::getenv("CI");
  if (ciSeed && ci != nullptr && std::string_view(ci) == "true") {
    return *ciSeed;
  }
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine(seed) {}
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(engine() % n);
  }
  int between(int low, int high) {
    return low +
           static_cast<int>(below(static_cast<std::size_t>(high - low) + 1));
  }
  bool percent(std::size_t chance) { return below(100) < chance; }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }
  char pick(std::string_view from) { return from[below(from.size())]; }

 private:
  std::mt19937_64 engine;
};

}  // namespace chance
