#pragma once

// After "File copied.": says on a row of its own what of the source's date
// and time, attributes or permissions the copy did not take, and leaves it
// there for a moment. Shows nothing when everything took.
void ReportMetadataNotKept();
