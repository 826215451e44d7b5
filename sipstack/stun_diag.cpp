/*
 * Formats a message into 512 bytes, cutting longer text, and prints it with a newline.
 */
#include "sipstack/stun_diag.h"

#include <cstdarg>
#include <cstdio>

namespace QZSIPAPI {

void StunDiag(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", line);
}

}  // namespace QZSIPAPI
