// The date rule against an independent calendar: a text is a valid date
// exactly when it has the YYYY-MM-DD shape and converting its year, month
// and day to a day count and back gives the same three numbers.
#include "DateText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Days since 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's
// days_from_civil), and its inverse.
long long daysFromCivil(long long y, long long m, long long d) {
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(long long z, long long& y, long long& m, long long& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool referenceValid(const std::string& text) {
    if (text.size() != 10) {
        return false;
    }
    for (std::size_t i = 0; i < 10; ++i) {
        const bool hyphenPlace = i == 4 || i == 7;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (hyphenPlace ? c != '-' : (c < '0' || c > '9')) {
            return false;
        }
    }
    const long long year = std::atoll(text.substr(0, 4).c_str());
    const long long month = std::atoll(text.substr(5, 2).c_str());
    const long long day = std::atoll(text.substr(8, 2).c_str());
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    long long y = 0;
    long long m = 0;
    long long d = 0;
    civilFromDays(daysFromCivil(year, month, day), y, m, d);
    return y == year && m == month && d == day;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (dateText::isValid(text) != referenceValid(text)) {
        std::abort();
    }
    return 0;
}
