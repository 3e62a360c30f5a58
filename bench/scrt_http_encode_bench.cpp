// http_encode_string_i into a std::string, side by side with libcurl's
// curl_easy_escape and with memcpy of the same bytes, on three inputs: the
// signature text that request signing encodes, a mixed query value, and
// 4 KiB of random bytes.  Flag word 5 (HUT_FLAG_SLASH | HUT_FLAG_UPPERCASE)
// gives exactly curl's output, which the set-up checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "scrt/http_helpers.h"

long scrt_allocation_count();

namespace
{
const ACE_UINT64 CURL_FLAGS = HUT_FLAG_SLASH | HUT_FLAG_UPPERCASE;

std::string random_bytes(size_t n)
{
  std::mt19937 gen(42);
  std::uniform_int_distribution<int> byte(1, 255);  // no NUL: the encoder stops there
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += static_cast<char>(byte(gen));
  return s;
}

const std::string& input(int which)
{
  // Base64 of 32 random bytes, as an HMAC-SHA256 signature text.
  static const std::string signature = "NGC+MSAeaf7aoO7ouZl/XHwpmf2v5ZMlPNZUr0361xQ=";
  static const std::string query =
      "Backup set 2024-06-01 (daily) /vol1/Fotos/\xC3\x9C \xC3\xB1, 50%+tax=ok?a=b&";
  static const std::string random = random_bytes(4096);
  static_assert(sizeof "NGC+MSAeaf7aoO7ouZl/XHwpmf2v5ZMlPNZUr0361xQ=" - 1 == 44, "signature size");
  static_assert(
      sizeof "Backup set 2024-06-01 (daily) /vol1/Fotos/\xC3\x9C \xC3\xB1, 50%+tax=ok?a=b&" - 1 == 64,
      "query value size");
  switch (which)
  {
    case 0:
      return signature;
    case 1:
      return query;
    default:
      return random;
  }
}

bool same_as_curl(const std::string& in)
{
  std::string ours;
  http_encode_string_i(in.c_str(), CURL_FLAGS, std::back_inserter(ours));
  char* theirs = curl_easy_escape(nullptr, in.data(), static_cast<int>(in.size()));
  const bool same = theirs != nullptr && ours == theirs;
  curl_free(theirs);
  return same;
}

/// Runs @a step once per iteration, then reports the bytes of @a in per
/// second and the allocations per iteration.
template <typename Step>
void measure(benchmark::State& state, const std::string& in, Step step)
{
  const long before = scrt_allocation_count();
  for (auto _ : state)
    step();
  const long allocations = before < 0 ? -1 : scrt_allocation_count() - before;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["allocs/op"] =
      allocations < 0 ? -1.0 : static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

/// @a in encoded into @a out, which the optimiser must keep.
void encode_into(const std::string& in, std::string& out)
{
  http_encode_string_i(in.c_str(), CURL_FLAGS, std::back_inserter(out));
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
}

// What a caller writes: a fresh string per call, grown by the encoder.
void encode_fresh(benchmark::State& state, const std::string& in)
{
  if (!same_as_curl(in))
    state.SkipWithError("output differs from curl_easy_escape");
  measure(state, in,
          [&in]
          {
            std::string out;
            encode_into(in, out);
          });
}

// The encoder alone: the string keeps its capacity between calls.
void encode_reused(benchmark::State& state, const std::string& in)
{
  std::string out;
  out.reserve(3 * in.size());
  measure(state, in,
          [&in, &out]
          {
            out.clear();
            encode_into(in, out);
          });
}

void curl_escape(benchmark::State& state, const std::string& in)
{
  measure(state, in,
          [&in]
          {
            char* out = curl_easy_escape(nullptr, in.data(), static_cast<int>(in.size()));
            benchmark::DoNotOptimize(out);
            curl_free(out);
          });
}

void copy_bytes(benchmark::State& state, const std::string& in)
{
  std::string out(in.size(), '\0');
  measure(state, in,
          [&in, &out]
          {
            std::memcpy(&out[0], in.data(), in.size());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
          });
}

// Every case on every input, as CASE/INPUT.
[[maybe_unused]] const int registered = []
{
  const struct
  {
    const char* name;
    void (*run)(benchmark::State&, const std::string&);
  } cases[] = {{"encode_fresh", encode_fresh},
               {"encode_reused", encode_reused},
               {"curl_escape", curl_escape},
               {"copy_bytes", copy_bytes}};
  const char* const inputs[] = {"signature_44", "query_64", "random_4096"};
  for (int which = 0; which < static_cast<int>(std::size(inputs)); ++which)
    for (const auto& c : cases)
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + inputs[which]).c_str(), c.run, input(which));
  return 0;
}();
}  // namespace

BENCHMARK_MAIN();
