/*
 * Product values are read from the settings' [ostrel] section, and are empty otherwise.
 */
#include "platform/ostrel/zqconfig.h"

#include "platform/win/settings.h"

std::string ZQConfig::getProductInfo(const std::string& key) {
    return win::settingString("ostrel", key, "");
}
