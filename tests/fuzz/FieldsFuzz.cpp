// STRCNTFN and SPARTFN with arbitrary texts, delimiter sets and field
// numbers. Input: the length of the delimiter set (first byte), a field
// number (two bytes, little-endian), the delimiter set, then the text.
//
// The expected outcome is worked out here from what a field is, not from how
// the functions scan: fields are the maximal runs of characters that are
// neither delimiters nor the end mark 255; a 255 that ends a field counts as a
// delimiter, one that stands where a field could begin ends the text. A text
// of 254 characters or more, and a delimiter set that breaks its rule (it
// holds 255, or has 255 characters), end the program with their report and
// the exit code of an internal failure: those ends are expected, and checked
// to come exactly when they should. (A set of 255 characters leaves no room
// for the end mark; its last character, where it occurs first, then stops
// the scan in its place.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "common/QuitProgram.h"
#include "tests/unit/TextHelpers.h"
#include "platform/Platform.h"
#include "target/FieldFunctions.h"

namespace {

enum class Outcome { Fields, TooLong, Failure };

struct Expected {
    Outcome Kind = Outcome::Fields;
    std::vector<std::string> Fields;
};

constexpr char EndMark = '\xff';

std::vector<std::string> Runs(const std::string& text, const std::string& stops) {
    std::vector<std::string> runs;
    std::string run;
    for (char c : text) {
        if (stops.find(c) != std::string::npos) {
            if (!run.empty()) runs.push_back(run);
            run.clear();
        } else {
            run += c;
        }
    }
    if (!run.empty()) runs.push_back(run);
    return runs;
}

Expected Predict(const std::string& text, const std::string& delimiters) {
    Expected e;
    if (text.size() >= 254) {
        e.Kind = Outcome::TooLong;
        return e;
    }
    // The characters looked up: the set and the end mark behind it, 255 at
    // most. The last of them is the stop (where the scan returns) only where
    // it occurs first; every other one of them is a delimiter. With a valid
    // set the stop is the end mark itself.
    const std::string marks = (delimiters + EndMark).substr(0, 255);
    const bool hasStop = marks.find(marks.back()) == marks.size() - 1;
    const char stop = marks.back();
    std::string kept;
    bool inField = false, stopped = false;
    for (char c : text) {
        if (hasStop && c == stop && !inField) { // where a field could begin
            stopped = true;
            break;
        }
        inField = marks.find(c) == std::string::npos;
        kept += c;
    }
    e.Fields = Runs(kept, marks);
    if (stopped) return e;
    // The end mark behind the text: the scan stops there when it is the
    // stop, or when it ends a field as a delimiter; otherwise the scan runs
    // on past the end of the text.
    const bool endIsMark = marks.find(EndMark) != std::string::npos;
    if (!(hasStop && stop == EndMark) && !(endIsMark && inField)) e.Kind = Outcome::Failure;
    return e;
}

using testtext::Plain;
using testtext::Ref;

// Runs one call; true when it returned, false when it ended the program
// (which it then must have done with the internal failure's exit code and
// the report expected).
template <typename Call, typename What>
bool Returns(Call call, Outcome expected, What what) {
    if (expected != Outcome::Fields) {
        hostcontrol::ResetConsole(); // the report is read from the top rows
        SetWindow(1, 1, 80, 25);
    }
    fuzz::Feed().Bells = 0;
    try {
        call();
    } catch (const fuzz::ProcessEnded& end) {
        FUZZ_CHECK(end.Code == InternalFailureExitCode, what() + " ended the program with code " + std::to_string(end.Code));
        const std::string first = fuzz::ScreenRowCodes(1), second = fuzz::ScreenRowCodes(2);
        if (expected == Outcome::TooLong) {
            FUZZ_CHECK(first.rfind("STRCNTFN out of range ", 0) == 0 && fuzz::Feed().Bells == 1,
                       what() + " ended without the out-of-range report and its bell");
        } else {
            FUZZ_CHECK(expected == Outcome::Failure, what() + " ended the program: " + first);
            FUZZ_CHECK(first.rfind("PROGRAM FAILURE IN MODULE STRCNTFN ", 0) == 0 &&
                           second.rfind("PLEASE DOCUMENT THE DETAILS AND NOTIFY THE AUTHOR, #7 ", 0) == 0,
                       what() + " ended without the failure report of the count: " + first);
        }
        return false;
    }
    FUZZ_CHECK(expected == Outcome::Fields, what() + " returned where the program should end");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ResetPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t setLength = data[0] < size - 3 ? data[0] : size - 3;
    const int16_t n = static_cast<int16_t>(data[1] | (data[2] << 8));
    const std::string delimiters(reinterpret_cast<const char*>(data + 3), setLength);
    const size_t rest = size - 3 - setLength;
    const std::string text(reinterpret_cast<const char*>(data + 3 + setLength), rest > 255 ? 255 : rest);
    const std::string textCopy = text, delimitersCopy = delimiters;
    auto about = [&] { return " of " + fuzz::Shown(text.data(), text.size()) + " by " + fuzz::Shown(delimiters.data(), delimiters.size()); };

    fuzz::ResetPlatform();
    SetWindow(1, 1, 80, 25);
    const Expected expected = Predict(text, delimiters);

    int16_t count = -1;
    if (!Returns([&] { count = STRCNTFN(Ref(text), Ref(delimiters)); }, expected.Kind, [&] { return "STRCNTFN" + about(); })) {
        // The field function counts first, so it ends the same way.
        Returns([&] { (void)SPARTFN(Ref(text), Ref(delimiters), n); }, expected.Kind, [&] { return "SPARTFN" + about(); });
        return 0;
    }
    FUZZ_CHECK(count == static_cast<int16_t>(expected.Fields.size()),
               "STRCNTFN gives " + std::to_string(count) + ", there are " + std::to_string(expected.Fields.size()) + about());
    FUZZ_CHECK(count <= 127, "more than 127 fields" + about());

    std::vector<int> numbers = {0, -1, count + 1, n, INT16_MIN, INT16_MAX};
    if (count <= 40) {
        for (int i = 1; i <= count; ++i) numbers.push_back(i);
    } else {
        for (int i : {1, 2, count / 2, count - 1, static_cast<int>(count)}) numbers.push_back(i);
    }
    for (int number : numbers) {
        std::string field;
        Returns([&] { field = Plain(SPARTFN(Ref(text), Ref(delimiters), static_cast<int16_t>(number))); }, Outcome::Fields,
                [&] { return "SPARTFN" + about(); });
        auto at = [&] { return " field " + std::to_string(number) + about(); };
        if (number < 1 || number > count) {
            FUZZ_CHECK(field == "Out of range", "no \"Out of range\" for" + at());
            continue;
        }
        FUZZ_CHECK(field == expected.Fields[static_cast<size_t>(number - 1)],
                   "got " + fuzz::Shown(field.data(), field.size()) + " for" + at());
        FUZZ_CHECK(!field.empty(), "empty" + at());
        // A set of 255 characters leaves the end mark out: it is then an
        // ordinary character of a field.
        FUZZ_CHECK(field.find(EndMark) == std::string::npos || (delimiters.size() == 255 && delimiters.find(EndMark) == std::string::npos),
                   "end mark inside" + at());
        for (char c : field) FUZZ_CHECK(delimiters.find(c) == std::string::npos, "delimiter inside" + at());
    }
    FUZZ_CHECK(text == textCopy && delimiters == delimitersCopy, "the caller's texts were changed" + about());
    return 0;
}
