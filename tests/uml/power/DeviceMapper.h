// A device-mapper device driven through the kernel's dm ioctls, so that a
// table is switched at an exact point of a run (between two platform
// operations), without a process started for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rig {

class MappedDevice {
  public:
    // Creates /dev/mapper-like node `node` for a new device `name` over
    // `under` (a block device) with a linear table.
    MappedDevice(const std::string& name, const std::string& under, const std::string& node);
    ~MappedDevice();
    MappedDevice(const MappedDevice&) = delete;
    MappedDevice& operator=(const MappedDevice&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Why() const { return error_; }
    const std::string& Node() const { return node_; }
    uint64_t Sectors() const { return sectors_; }

    // Loads "0 SECTORS TYPE PARAMS" and makes it live; the file system above
    // is not frozen or flushed first (as at a power cut, what it has not
    // written yet is not pushed out). PARAMS may use {dev} for the device below.
    bool Switch(const std::string& type, const std::string& params);
    // The same with a table of several segments (each start and length in
    // sectors), for a fault under one region of the disk only.
    struct Segment {
        uint64_t Start, Length;
        std::string Type, Params;
    };
    bool Switch(const std::vector<Segment>& table);
    // A message to the target at sector 0 ("addbadblock 40", "enable").
    bool Message(const std::string& text);

  private:
    bool Control(unsigned long command, uint32_t flags, const std::vector<Segment>& table = {},
                 const std::string& message = "");
    std::string name_, under_, node_, error_;
    uint64_t sectors_ = 0;
    dev_t device_ = 0;
    int control_ = -1;
};

}  // namespace rig
