// The MS-DOS packed date and time: the same arithmetic on every platform,
// free of any library, so both builds share this file.
#include "platform/Platform.h"

StampFields UnpackStamp(FileStamp stamp) {
    uint16_t date = static_cast<uint16_t>(stamp >> 16);
    uint16_t time = static_cast<uint16_t>(stamp & 0xFFFF);
    return StampFields{static_cast<uint16_t>(1980 + (date >> 9)), static_cast<uint16_t>((date >> 5) & 0x0F),
                       static_cast<uint16_t>(date & 0x1F),        static_cast<uint16_t>(time >> 11),
                       static_cast<uint16_t>((time >> 5) & 0x3F), static_cast<uint16_t>(2 * (time & 0x1F))};
}

FileStamp PackStamp(const StampFields& fields) {
    uint32_t year = fields.Year < 1980 ? 0 : (fields.Year - 1980u) & 0x7F;
    uint32_t date = (year << 9) | ((fields.Month & 0x0Fu) << 5) | (fields.Day & 0x1Fu);
    uint32_t time = ((fields.Hour & 0x1Fu) << 11) | ((fields.Minute & 0x3Fu) << 5) | ((fields.Second / 2u) & 0x1Fu);
    return (date << 16) | time;
}
