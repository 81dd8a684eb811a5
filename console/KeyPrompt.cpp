/*
 * Asks for keys and shows messages that wait for one. Both report functions draw their rows, wait
 * in ReadAnswerKey, which leaves the key in State.LastKey, and then clear those rows. Esc goes to
 * QuitProgram, which never returns, so the clearing is skipped.
 */
#include "console/KeyPrompt.h"

#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"

unsigned char AskKey(KeySet answers, bool scanCodesAnswer) {
    FlushKeyboard();
    unsigned char key = ReadKey();
    while (!answers.Contains(key)) {
        // After a 0 with scanCodesAnswer set, what is still queued must survive, since the next
        // key read is tested against answers too.
        if (!(scanCodesAnswer && key == 0)) FlushKeyboard();
        key = ReadKey();
    }
    return key;
}

void ReadAnswerKey() {
    State.LastKey = AskKey(AnyKey);
    if (State.LastKey == EscKey) QuitProgram();
}

void ReportAndWait(TextRef first, TextRef second, uint8_t row, TextRef more, uint8_t moreRow, uint8_t keyRow) {
    if (keyRow == 0) keyRow = static_cast<uint8_t>(row + 2);
    ShowCentred(BellText(), first, second, row);
    if (moreRow != 0) ShowCentred(more, "", "", moreRow);
    ShowCentred("Press a key to continue...", "", "", keyRow);
    ReadAnswerKey();
    ClearRow(row);
    if (moreRow != 0) ClearRow(moreRow);
    ClearRow(keyRow);
}

void ReportLinesAndWait(TextRef lines, uint8_t row) {
    int feed = 0;
    while (feed < lines.Length && lines.Chars[feed] != 10) ++feed;
    uint8_t used = 1;
    ShowCentred(BellText(), TextRef(lines.Chars, static_cast<uint8_t>(feed)), "", row);
    if (feed < lines.Length) {
        // For "AB", a line feed and "CD", feed is 2, so this text starts at index 3 with 5 - 2 - 1
        // = 2 characters.
        ShowCentred(TextRef(lines.Chars + feed + 1, static_cast<uint8_t>(lines.Length - feed - 1)), "", "",
                    static_cast<uint8_t>(row + 1));
        used = 2;
    }
    const uint8_t keyRow = static_cast<uint8_t>(row + used + 1);
    ShowCentred("Press a key to continue...", "", "", keyRow);
    ReadAnswerKey();
    for (uint8_t r = row; r <= keyRow; ++r) ClearRow(r);
}
