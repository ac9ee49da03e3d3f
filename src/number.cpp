#include "number.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

double readNumber(const char *text) {
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
    ++p;
  const char *start = p;
  if (*p == '+' || *p == '-')
    ++p;
  const char *digits = p;
  while (std::isdigit(static_cast<unsigned char>(*p)))
    ++p;
  size_t count = p - digits;
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      ++p;
      ++count;
    }
  }
  if (count == 0)
    return 0; // no digits: not a number at all
  if (*p == 'e' || *p == 'E') {
    const char *q = p + 1;
    if (*q == '+' || *q == '-')
      ++q;
    if (std::isdigit(static_cast<unsigned char>(*q))) {
      while (std::isdigit(static_cast<unsigned char>(*q)))
        ++q;
      p = q;
    }
  }
  // Only the part checked above reaches strtod, which would also take "nan", "inf" and hex.
  const std::string number(start, p);
  const double value = std::strtod(number.c_str(), nullptr);
  return std::isfinite(value) ? value : -1;
}
