#pragma once
// The product information of the common client library.
#include <string>

#include "platform/ostrel/ostrel_api.h"

class OSTREL_API ZQConfig {
public:
    // The value of `key` in the [ostrel] section of settings.ini (for example
    // ProductVersionForStat); empty when the file or the key is absent.
    static std::string getProductInfo(const std::string& key);
};
