// Fields of a text: maximal runs of characters that are not in the delimiter
// set. Both functions scan a working copy of the text with the end mark (code
// 255) appended and look every character up in the mark set, which is the
// delimiter set with the end mark appended. That mark sets the limits: texts
// of at most 253 characters, delimiter sets of at most 254 without code 255.
#include "target/FieldFunctions.h"

#include "common/QuitProgram.h"
#include "console/ScreenPrimitives.h"
#include "platform/Platform.h"

namespace {

constexpr unsigned char EndMark = 255;
constexpr int LongestText = 253;

// Walks the fields of text from the left. Returns the number of fields seen:
// all of them, or `wanted` once field number `wanted` is found, which is then
// copied into `field`. A scan that runs past the end mark (only possible when
// the delimiter set breaks its rule) is reported in the name of `module`.
int16_t ScanFields(TextRef text, TextRef delimiters, int16_t wanted, TextRef module,
                   Text255& field) {
    Text255 marks;
    marks.Set(delimiters);
    marks.Push(EndMark); // no room behind a set of 255: the end mark is then missing
    const int markCount = marks.Length();

    Text255 work;
    work.Set(text);
    const int end = work.Length() + 1;
    work.Push(EndMark);

    int16_t count = 0;
    int p = 0; // position of the character that ended the previous field
    for (;;) {
        int i = p + 1;
        for (;;) { // skip delimiters
            if (i > end) ReportProgramFailure(module);
            const int k = marks.Pos(work.At(i));
            if (k == markCount) return count; // the end mark
            if (k == 0) break;                // a field begins here
            ++i;
        }
        const int start = i;
        do { // the field runs up to the next mark of any kind
            ++i;
            if (i > end) ReportProgramFailure(module);
        } while (marks.Pos(work.At(i)) == 0);
        p = i;
        ++count;
        if (count == wanted) {
            field.Set(TextRef(&work.Chars[start - 1], static_cast<uint8_t>(p - start)));
            return count;
        }
        if (p >= end) return count;
    }
}

}  // namespace

int16_t STRCNTFN(TextRef text, TextRef delimiters) {
    if (text.Length > LongestText) {
        WriteText("STRCNTFN out of range");
        WriteText(BellText());
        WriteLineEnd();
        EndProcess(InternalFailureExitCode);
    }
    Text255 unused;
    unused.Clear();
    return ScanFields(text, delimiters, 0, "STRCNTFN", unused);
}

Text255 SPARTFN(TextRef text, TextRef delimiters, int16_t n) {
    Text255 field;
    field.Clear();
    // The count goes first: it refuses a long text and meets any overrun.
    const int16_t count = STRCNTFN(text, delimiters);
    if (n < 1 || n > count || ScanFields(text, delimiters, n, "SPARTFN", field) != n)
        return Join("Out of range");
    return field;
}

void ReportProgramFailure(TextRef moduleName) {
    WriteText("PROGRAM FAILURE IN MODULE ");
    WriteText(moduleName);
    WriteLineEnd();
    WriteText("PLEASE DOCUMENT THE DETAILS AND NOTIFY THE AUTHOR, #7");
    WriteLineEnd();
    EndProcess(InternalFailureExitCode);
}
