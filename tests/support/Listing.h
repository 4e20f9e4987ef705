// What a collection shows for "show all": the text tests and the fuzz
// target compare loaded collections by. Needs no GoogleTest.
#ifndef LISTING_H
#define LISTING_H

#include "CosmeticManager.h"

#include <sstream>
#include <string>

// Every record as displayAll() writes it, in order; "" for none.
inline std::string listing(const CosmeticManager& manager) {
    std::ostringstream out;
    manager.displayAll(out);
    return out.str();
}

#endif
