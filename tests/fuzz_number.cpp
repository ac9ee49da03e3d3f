// libFuzzer target for the reader of the Add Joint prompts' text. Whatever the user types
// or pastes, the reader must neither fault nor hand the commands a NaN or an infinity,
// which no comparison with zero would refuse.
#include "number.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy: AddressSanitizer then catches any read past the terminator, which
  // the spare capacity of a std::string would hide.
  std::unique_ptr<char[]> text(new char[size + 1]);
  if (size > 0)
    std::memcpy(text.get(), data, size);
  text[size] = '\0';

  const double value = readNumber(text.get());
  if (!std::isfinite(value))
    __builtin_trap();
  return 0;
}
