// The record, its origin text and the clock's date texts.
#include "Cosmetic.h"

#include "DateText.h"

#include <utility>

// In each initializer the outer name is the member and the inner one the parameter, which is moved
// from and holds no dependable text afterwards.
Cosmetic::Cosmetic(std::string name, double price, bool type,
                   std::string expirationDate)
    : name(std::move(name)), price(price), type(type),
      expirationDate(std::move(expirationDate)) {}

// Returns a copy, which stays valid after the record is changed or removed.
std::string Cosmetic::getName() const { return name; }
double Cosmetic::getPrice() const { return price; }
bool Cosmetic::getType() const { return type; }
std::string Cosmetic::getExpirationDate() const { return expirationDate; }

// The parameter hides the member, so without this-> the assignment would only touch the parameter.
void Cosmetic::setName(std::string name) { this->name = std::move(name); }
void Cosmetic::setPrice(double price) { this->price = price; }
void Cosmetic::setType(bool type) { this->type = type; }

const char* Cosmetic::originText(bool type) { return type ? "国产" : "进口"; }

std::string Cosmetic::getTime() { return dateText::today(); }

std::string Cosmetic::getTimeAdd(int days) {
    return dateText::daysFromNow(days);
}
