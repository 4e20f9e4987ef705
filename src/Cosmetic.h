// One inventory record, its origin text, and the clock's date texts.
#ifndef COSMETIC_H
#define COSMETIC_H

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

    // How the origin is shown: "国产" for true (domestic), "进口" for false.
    static const char* originText(bool type);

    // Today's local date as "YYYY-MM-DD", read from the clock on each call
    // (DateText.h has the date texts).
    static std::string getTime();
    // The local date of the instant `days` * 86400 seconds from now.
    static std::string getTimeAdd(int days);

  private:
    std::string name;
    double price;
    bool type;
    std::string expirationDate;
};

#endif
