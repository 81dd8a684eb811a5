#include "engine/MetadataReport.h"

#include "common/CopyState.h"
#include "console/ScreenPrimitives.h"
#include "platform/Platform.h"

namespace {

// Row 11: below "File copied." with a row between, as the warning's second
// line stands; cleared before anything else is shown there.
constexpr uint8_t ReportRow = 11;
constexpr uint16_t ReportMilliseconds = 2500;

void AddItem(Text255& text, TextRef item, bool& first) {
    if (!first) text.Append(", ");
    text.Append(item);
    first = false;
}

}  // namespace

void ReportMetadataNotKept() {
    uint8_t lost = MetadataNotKept(State.TargetFile);
    if (lost == 0) return;
    Text255 text;
    text.Set("Not kept on this disk: ");
    bool first = true;
    if ((lost & MetadataStamp) != 0) AddItem(text, "date and time", first);
    if ((lost & MetadataAttributes) != 0) AddItem(text, "attributes", first);
    if ((lost & MetadataPermissions) != 0) AddItem(text, "permissions", first);
    text.Push('.');
    ShowCentred(text, "", "", ReportRow);
    Delay(ReportMilliseconds);
    ClearRow(ReportRow);
}
