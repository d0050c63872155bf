// Proves that the program stays responsive under an input storm sent with XTest while frames
// run: every character code a key can give but escape and s (plain, shifted, with Control, and
// the Latin-1 codes on keys mapped for the test), then thousands of random key presses, presses
// and drags of every button, a stretch of space presses as fast as frames (every one
// printing exactly one alternating line) with D cycling in between. A rate line keeps arriving
// each second, the driver reports no GL error, no screenshot is written, the picture still
// shows both halves, and escape then ends it with status 0.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/reliability/reliability_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

constexpr unsigned SEED = 20240607;
constexpr int RANDOM_EVENTS = 4000;
constexpr int SPACE_PRESSES = 1000;
constexpr unsigned BUTTON_COUNT = 9;  // left, middle, right, four wheel directions, back, forward

struct Key {
    KeyCode code;
    unsigned modifiers;  // ShiftMask, ControlMask
    int character;       // what the program receives, -1 for none (a special key)
};

// Keys that lock a modifier would change what later presses deliver (Caps Lock turns a shifted
// S into an s), and the virtual-terminal keysyms act on the server itself.
bool keepsOutOfTheStorm(KeySym keysym) {
    switch (keysym) {
        case XK_Caps_Lock:
        case XK_Shift_Lock:
        case XK_Num_Lock:
        case XK_Scroll_Lock:
        case XK_ISO_Lock:
        case XK_ISO_Level3_Lock:
        case XK_ISO_Level5_Lock:
        case XK_ISO_Group_Lock:
        case XK_ISO_Next_Group:
        case XK_ISO_Prev_Group:
        case XK_ISO_First_Group:
        case XK_ISO_Last_Group:
            return true;
        default:
            return keysym >= 0x1008FE00 && keysym <= 0x1008FEFF;
    }
}

// The character a key press gives, as the toolkit translates it; -1 for none.
int deliveredCharacter(Display* display, KeyCode code, unsigned modifiers) {
    XKeyEvent event{};
    event.type = KeyPress;
    event.display = display;
    event.keycode = code;
    event.state = modifiers;
    char text[8] = {};
    KeySym ignored = NoSymbol;
    const int length = XLookupString(&event, text, sizeof text, &ignored, nullptr);
    return length == 1 ? static_cast<unsigned char>(text[0]) : -1;
}

// The test keyboard has no key for the Latin-1 letters and signs (codes 160 to 255). For as long
// as the object lives they go on keys that give the program nothing, two to a key (plain and
// shifted): first the keycodes without symbols, then the multimedia keys (XF86 symbols, which
// deliver no character). The display is shared with the tests that follow, so every key gets
// its symbols back.
class Latin1Keys {
  public:
    Latin1Keys() : display(XOpenDisplay(nullptr)) {
        if (display == nullptr) {
            return;
        }
        int first = 0;
        int last = 0;
        XDisplayKeycodes(display, &first, &last);
        KeySym* map =
            XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
        if (map == nullptr) {
            return;
        }
        const auto symbolsOf = [&](int code) {
            const KeySym* at = map + static_cast<std::ptrdiff_t>(code - first) * perCode;
            return std::vector<KeySym>(at, at + perCode);
        };
        const auto empty = [](const std::vector<KeySym>& symbols) {
            return std::all_of(symbols.begin(), symbols.end(),
                               [](KeySym k) { return k == NoSymbol; });
        };
        const auto multimediaOnly = [](const std::vector<KeySym>& symbols) {
            return std::all_of(symbols.begin(), symbols.end(), [](KeySym k) {
                return k == NoSymbol || (k >= 0x1008FF00 && k <= 0x1008FFFF);
            });
        };
        std::vector<int> spare;
        for (int code = first; code <= last; ++code) {
            if (empty(symbolsOf(code))) {
                spare.push_back(code);
            }
        }
        for (int code = first; code <= last; ++code) {
            if (!empty(symbolsOf(code)) && multimediaOnly(symbolsOf(code))) {
                spare.push_back(code);
            }
        }
        KeySym next = 0xA0;
        for (std::size_t i = 0; i < spare.size() && next <= 0xFF; ++i, next += 2) {
            saved.emplace_back(spare[i], symbolsOf(spare[i]));
            KeySym pair[2] = {next, next + 1 <= 0xFF ? next + 1 : NoSymbol};
            XChangeKeyboardMapping(display, spare[i], 2, pair, 1);
        }
        XFree(map);
        XSync(display, False);
    }
    ~Latin1Keys() {
        if (display == nullptr) {
            return;
        }
        for (auto& [code, symbols] : saved) {
            XChangeKeyboardMapping(display, code, perCode, symbols.data(), 1);
        }
        XCloseDisplay(display);
    }
    Latin1Keys(const Latin1Keys&) = delete;
    Latin1Keys& operator=(const Latin1Keys&) = delete;

  private:
    Display* display;
    int perCode = 0;
    std::vector<std::pair<int, std::vector<KeySym>>> saved;
};

// Every key of the keyboard, plain, shifted, with Control and with both, except those that give
// escape (which ends the program) or s (which saves) and the keys above.
std::vector<Key> stormKeys(Display* display) {
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    std::vector<Key> keys;
    for (int code = first; code <= last; ++code) {
        for (const unsigned modifiers :
             {0u, 0u | ShiftMask, 0u | ControlMask, 0u | ShiftMask | ControlMask}) {
            const auto keycode = static_cast<KeyCode>(code);
            const KeySym keysym =
                XkbKeycodeToKeysym(display, keycode, 0, (modifiers & ShiftMask) != 0 ? 1 : 0);
            if (keysym == NoSymbol || keepsOutOfTheStorm(keysym)) {
                continue;
            }
            const int character = deliveredCharacter(display, keycode, modifiers);
            if (character == 27 || character == 's') {
                continue;
            }
            keys.push_back({keycode, modifiers, character});
        }
    }
    return keys;
}

// The character codes that no key can give: escape and s, left out on purpose, and the C1
// controls (128 to 159), which no keysym translates to.
bool unreachable(int character) {
    return character == 27 || character == 's' || (character >= 128 && character < 160);
}

// A press and release of the key with its modifiers held, the pointer over the window first
// (the focus follows it).
void press(X11Session& x, Window window, const Key& key) {
    int wx = 0, wy = 0, width = 0, height = 0;
    x.windowGeometry(window, &wx, &wy, &width, &height);
    x.movePointer(window, width / 2, height / 2);
    Display* display = x.raw();
    const KeyCode held[] = {
        (key.modifiers & ShiftMask) != 0 ? XKeysymToKeycode(display, XK_Shift_L) : KeyCode{0},
        (key.modifiers & ControlMask) != 0 ? XKeysymToKeycode(display, XK_Control_L) : KeyCode{0},
    };
    for (const KeyCode modifier : held) {
        if (modifier != 0) {
            XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        }
    }
    XTestFakeKeyEvent(display, key.code, True, CurrentTime);
    XTestFakeKeyEvent(display, key.code, False, CurrentTime);
    for (const KeyCode modifier : held) {
        if (modifier != 0) {
            XTestFakeKeyEvent(display, modifier, False, CurrentTime);
        }
    }
    XSync(display, False);
}

TEST(InputStorm, KeysButtonsAndDragsWhileFramesRunLeaveItResponsive) {
    ScratchDir work;
    RunOptions options;
    options.workingDirectory = work.path().string();
    options.environment.emplace_back("MESA_DEBUG", "1");
    // Before the program starts, so that it reads the keyboard map with these keys in it.
    const Latin1Keys latin1;
    RunningProgram program(options);
    ASSERT_TRUE(program.waitUntilRunning());
    X11Session& x = program.x;
    const Window window = program.window;
    RateWatch rates(*program.run);

    const std::vector<Key> keys = stormKeys(x.raw());
    std::set<int> delivered;
    for (const Key& key : keys) {
        delivered.insert(key.character);
    }
    std::string missing;
    for (int character = 0; character < 256; ++character) {
        if (!unreachable(character) && !delivered.contains(character)) {
            missing.push_back(' ');
            missing.append(std::to_string(character));
        }
    }
    ASSERT_EQ(missing, "") << "character codes that no key gives";
    std::mt19937 random(SEED);
    auto pick = [&](int below) {
        return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    auto button = [&] { return 1 + static_cast<unsigned>(pick(BUTTON_COUNT)); };

    int spaces = 0;
    int drawModePresses = 0;
    auto pressSpace = [&] {
        x.pressKey(window, XK_space);
        ++spaces;
    };
    auto pressD = [&] {
        const bool upper = pick(2) == 0;
        x.pressKey(window, upper ? XK_D : XK_d, upper);
        ++drawModePresses;
    };

    auto pressAny = [&](const Key& key) {
        press(x, window, key);
        // Some other keys give a space or a d too (the keypad's space, for one).
        spaces += key.character == ' ' ? 1 : 0;
        drawModePresses += key.character == 'd' || key.character == 'D' ? 1 : 0;
    };

    // Every key once, so that every code arrives, then random keys, buttons and drags, some of
    // the drags leaving the window.
    for (const Key& key : keys) {
        pressAny(key);
        rates.poll();
    }
    for (int i = 0; i < RANDOM_EVENTS && program.run->running(); ++i) {
        const int choice = pick(100);
        if (choice < 70) {
            pressAny(keys[static_cast<std::size_t>(pick(static_cast<int>(keys.size())))]);
        } else if (choice < 75) {
            pressSpace();
        } else if (choice < 80) {
            pressD();
        } else if (choice < 93) {
            x.movePointer(window, pick(1024), pick(512));
            const unsigned b = button();
            x.pressButton(window, b, true);
            x.pressButton(window, b, false);
        } else {
            x.drag(window, button(), pick(1024), pick(512), pick(1400) - 200, pick(900) - 200,
                   2 + pick(8));
        }
        rates.poll();
    }
    // Space as fast as frames come, the drawing mode cycling under it.
    for (int i = 0; i < SPACE_PRESSES && program.run->running(); ++i) {
        pressSpace();
        if (i % 50 == 0) {
            pressD();
        }
        std::this_thread::sleep_for(5ms);
        rates.poll();
    }
    // Back to filled polygons for the look at the picture.
    while (drawModePresses % 3 != 0) {
        pressD();
    }
    x.sync();

    ASSERT_TRUE(program.run->running()) << program.run->stderrText();
    ASSERT_TRUE(program.run->waitForOutput("PBO mode: ", 60s, spaces))
        << countOccurrences(program.run->stdoutText(), "PBO mode: ") << " of " << spaces
        << " space lines";
    const int ratesBefore = countOccurrences(program.run->stdoutText(), RATE_LINE);
    ASSERT_TRUE(program.run->waitForOutput(RATE_LINE, 10s, ratesBefore + 2));
    rates.poll();
    EXPECT_LT(rates.longestGapSeconds(), 2.5) << rates.lines() << " rate lines";
    std::printf(
        "%zu keys to choose from giving %zu character codes, %d spaces, %d D presses; longest "
        "wait for a rate line %.2f s\n",
        keys.size(), delivered.size() - (delivered.contains(-1) ? 1 : 0), spaces, drawModePresses,
        rates.longestGapSeconds());

    // Each press printed one line and flipped the mode: off, on, off, ... from the start's on.
    int index = 0;
    int outOfTurn = 0;
    for (const std::string& line : splitLines(program.run->stdoutText())) {
        if (line.starts_with("PBO mode: ")) {
            outOfTurn += line != (index % 2 == 0 ? "PBO mode: off" : "PBO mode: on") ? 1 : 0;
            ++index;
        }
    }
    EXPECT_EQ(index, spaces);
    EXPECT_EQ(outOfTurn, 0);

    // The frame still shows a black left half around the mesh and a grey brightened copy.
    Capture capture;
    ASSERT_TRUE(program.captureAfterFrames(&capture, 3));
    const std::pair<int, int> corners[] = {{3, 3}, {508, 3}, {3, 508}, {508, 508}};
    int black = 0;
    int grey = 0;
    for (const auto& [cx, cy] : corners) {
        black += capture.at(cx, cy) == Capture::Pixel{0, 0, 0} ? 1 : 0;
        const auto p = capture.at(HALF_WIDTH + cx, cy);
        grey += !inOverlayText(HALF_WIDTH + cx, cy) && p.r == p.g && p.g == p.b ? 1 : 0;
    }
    EXPECT_GE(black, 3) << keepForInspection(capture, "input-storm");
    EXPECT_GE(grey, 2) << keepForInspection(capture, "input-storm");

    x.pressKey(window, XK_Escape);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value()) << "escape did not end it";
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(firstComplaint(program.run->stderrText()), "");
    EXPECT_EQ(program.run->stdoutText().find("Saved"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "a key wrote a file";
}

}  // namespace
