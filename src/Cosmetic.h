// One inventory record, and the clock's date texts.
#ifndef COSMETIC_H
#define COSMETIC_H

#include <ctime>
#include <string>

// One inventory entry: brand name, price, origin and expiration date text.
// The record stores exactly what it is given and judges none of it; the
// add dialog tests the date text before it builds a record.
class Cosmetic {
  public:
    // Stores copies of the four values; `type` is true for domestic.
    Cosmetic(std::string name, double price, bool type,
             std::string expirationDate);

    std::string getName() const;
    double getPrice() const;
    bool getType() const;
    std::string getExpirationDate() const;

    void setName(std::string name);
    void setPrice(double price);
    void setType(bool type);

    // Today's local date as "YYYY-MM-DD", read from the clock on each call.
    static std::string getTime();
    // The local date of the instant `days` * 86400 seconds from now.
    static std::string getTimeAdd(int days);

    // The local date of `instant` as "YYYY-MM-DD". When the instant has no
    // local calendar date (its year does not fit the C library's range), it
    // gives "9999-12-31" for instants after the epoch and "0000-01-01"
    // otherwise, so byte-wise comparisons with stored dates stay meaningful.
    static std::string dateTextAt(std::time_t instant);

    // A price as the output stream writes a double by default: general
    // notation, six significant digits ("12.5", "100", "2.5e+06").
    static std::string formatPrice(double price);
    // The same text written at `out`, which has room for maxPriceLength
    // bytes; returns the end of the text.
    static char* writePrice(char* out, double price);
    static constexpr int maxPriceLength = 32;

  private:
    std::string name;
    double price;
    bool type;
    std::string expirationDate;
};

#endif
