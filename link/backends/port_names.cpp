/*
 * Walks both names at once, comparing digit runs as whole numbers and other characters singly; the
 * first difference decides.
 */
#include "link/backends/port_names.h"

#include <algorithm>
#include <cctype>

namespace rozovuv {

bool portNameLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            // Compare the numbers without converting them: strip leading zeros, then length,
            // then the digits.
            std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // A run of zeros alone gives npos, which min() cuts to the run's length, so "0" and
            // "00" both end up empty and equal.
            na.remove_prefix(std::min(na.find_first_not_of('0'), na.size()));
            nb.remove_prefix(std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up: "ttyUSB" sorts before "ttyUSB0", while "tty1" and "tty01" both
    // have nothing left, so neither is less.
    return a.size() - i < b.size() - j;
}

} // namespace rozovuv
