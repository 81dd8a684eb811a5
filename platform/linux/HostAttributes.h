// MS-DOS attributes of a host file or directory, by host path.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// 0 and the attribute word (1 read-only, 2 hidden, 4 system, 16 directory,
// 32 archive), or the error number.
uint16_t ReadHostAttributes(const std::string& path, uint16_t& attributes);
// Sets read-only, hidden, system and archive; the change is flushed to the
// medium before this returns.
uint16_t WriteHostAttributes(const std::string& path, uint16_t attributes);

}  // namespace host
