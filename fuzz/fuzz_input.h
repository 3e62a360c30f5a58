#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_input
{
/// The bytes of @a data from @a from to @a size, cut at each line feed: one
/// part more than there are line feeds (a single empty one for no bytes),
/// NUL bytes kept.
inline std::vector<std::string> split_lines(const std::uint8_t* data, std::size_t from, std::size_t size)
{
  std::vector<std::string> parts(1);
  for (std::size_t i = from; i < size; ++i)
  {
    if (data[i] == '\n')
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  return parts;
}

}  // namespace fuzz_input

#endif /* FUZZ_FUZZ_INPUT_H */
