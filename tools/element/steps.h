// kvelement's steps: numbered commands with typed arguments, waits and window pictures, from the command
// line or a script, and the printing of what a command gave back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvelement {

// One argument of a command. Buffers are made fresh for each run and printed after it.
struct Argument {
    enum class Kind { Number, Text, Int, Floats, Double, Wide, Window, Records, Sizes, Logo };
    Kind kind = Kind::Number;
    int64_t number = 0;         // Number; Int's first value
    std::vector<float> floats;  // Floats' values (their count is the buffer's)
    double real = 0;            // Double
    std::u16string text;        // Text; Logo's path (number: on, real: scale)
};

struct Step {
    enum class Verb { Command, Wait, Picture, UntilPicture, UntilStatus, UntilEvent, Keys, Clock };
    Verb verb = Verb::Command;
    uint32_t group = 48, command = 0;
    Argument p1, p2;
    uint32_t milliseconds = 0;  // Wait; UntilPicture's and UntilStatus's hang guard
    int code = 0;               // UntilStatus, UntilEvent
    int value = -1;             // UntilEvent: the event's value (motion 1 or 0); -1 any
    std::string path;           // Picture; Keys' text ("{ESC}", ...)
};

// "N[:P1[:P2]]" (group 48) or "G/N[:P1[:P2]]". Arguments: an integer (decimal or 0x hex), "i" or "i=V" an
// int cell, "f=V,V.." or "fN" float cells, "d=V" a double, "w" a 260-unit text buffer, "h" a window
// handle cell, "r" 20 device records, "z" 64 frame sizes, "logo=ON,SCALE,PATH" a logo request, "s=TEXT" or
// any other word a text.
bool parseCommand(std::string_view spec, Step& step, std::string& error);
// Script lines: a command as above, "wait MS", "until-picture MS" (until the preview shows something
// other than black, MS at most), "until-status CODE MS" (until the element sends that status code, MS at
// most), "until-event CODE [VALUE] MS" (until the element has sent that event, with that value when given:
// 1246 1 a motion start, 1246 0 its end; MS at most), "clock" (prints the program's clock in milliseconds),
// "png FILE", "keys TEXT" (typed into the preview window: text and
// "{ESC}", "{ENTER}", ...); '#' comments and empty lines are skipped.
bool parseScript(std::string_view text, std::vector<Step>& steps, std::string& error);

}  // namespace kvelement
