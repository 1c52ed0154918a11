#pragma once
// A stable id of this computer, in place of the machine ids the original read
// from the system. Each caller passes a salt of its own, so ids made for one
// purpose cannot be matched with those made for another or with the system's.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

// 64 lower-case hex digits: SHA-256 of the salt followed by the system's
// machine id (the first line of /etc/machine-id, else of
// /var/lib/dbus/machine-id). Where the system has none, an id made once from
// the kernel's random source and stored in $XDG_DATA_HOME/Orvanto/machine-id
// takes its place, shared by every process of the user. Empty only when no id
// can be read, made or stored.
PLATWIN_API std::string saltedMachineId(std::string_view salt);

// The same over the given id files, in order, and store file (tests).
PLATWIN_API std::string saltedMachineId(std::string_view salt,
                                        const std::vector<std::string>& systemIdFiles,
                                        const std::string& storeFile);

}  // namespace win
