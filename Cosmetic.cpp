#include "Cosmetic.h"

#include <charconv>
#include <cstdint>
#include <utility>

Cosmetic::Cosmetic(std::string name, double price, bool type,
                   std::string expirationDate)
    : name(std::move(name)), price(price), type(type),
      expirationDate(std::move(expirationDate)) {}

std::string Cosmetic::getName() const { return name; }
double Cosmetic::getPrice() const { return price; }
bool Cosmetic::getType() const { return type; }
std::string Cosmetic::getExpirationDate() const { return expirationDate; }

void Cosmetic::setName(std::string name) { this->name = std::move(name); }
void Cosmetic::setPrice(double price) { this->price = price; }
void Cosmetic::setType(bool type) { this->type = type; }

std::string Cosmetic::dateTextAt(std::time_t instant) {
    // localtime_r, unlike localtime, does not look at the time-zone file
    // again on every call, which matters for the near-expiry listing.
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) {
        return instant > 0 ? "9999-12-31" : "0000-01-01";
    }
    char timeStr[100];
    const std::size_t length =
        std::strftime(timeStr, sizeof timeStr, "%Y-%m-%d", &local);
    return std::string(timeStr, length);
}

std::string Cosmetic::getTime() { return dateTextAt(std::time(nullptr)); }

std::string Cosmetic::getTimeAdd(int days) {
    // The product is formed in 64 bits: the same value as 32-bit arithmetic
    // for every day count that fits it, and no overflow beyond.
    const std::int64_t shift = static_cast<std::int64_t>(days) * 86400;
    return dateTextAt(std::time(nullptr) + static_cast<std::time_t>(shift));
}

std::string Cosmetic::formatPrice(double price) {
    // to_chars in general form with precision 6 produces the same text as
    // an output stream's default formatting of a double.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, price,
                                      std::chars_format::general, 6);
    return std::string(text, result.ptr);
}
