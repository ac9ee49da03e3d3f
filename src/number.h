// The Add Joint prompts' number reader, apart from the toolkit so that it builds and is
// fuzzed on its own.
#pragma once

// Reads the leading decimal number of a typed text: optional white space, sign, digits with
// an optional point, optional exponent; 0 when there is none. A value too large to hold
// gives -1, which the commands treat like any refused (negative) answer.
double readNumber(const char *text);
