// Long random sequences of input keep the edit box and the list consistent.
#include "guitest.h"

#include <random>

#include "gui/widgets/iedit.h"
#include "gui/widgets/ilist.h"

namespace {

class GuiRandomInput : public GuiTest {};

TEST_F(GuiRandomInput, TheCaretStaysInsideTheBoxAndOnTheText) {
    // Distinct widths make caret positions depend on the text; '*' is the width measured in
    // password mode.
    services.widths['W'] = 23;
    services.widths['i'] = 3;
    services.widths['*'] = 7;
    for (const bool password : {false, true}) {
        Interface screen;
        IEdit edit;
        screen.addObject(&edit);
        ASSERT_TRUE(loadText(screen, std::string("object IEdit E\nLeft = 100\nWidth = 120\nHeight = 20\n"
                                                 "Enable = 1\nTextOffsetX = 4\nMaxTextLen = 40\n") +
                                         (password ? "type = 'password'\n" : "") + "end\nend\n"));
        std::mt19937 random(password ? 11 : 5);
        const char typed[] = {'a', 'W', 'i', 'W', 'x', 8, 8, '%', 9};
        const int keys[] = {35, 36, 37, 39, 46, 37, 37};
        // 100 + 4 + 3 and (100 + 120) - 4 - 3: the box edges minus the text offset and the same 3
        // pixels the caret check below adds after textX.
        const int leftLimit = 100 + 4 + 3, rightLimit = 220 - 4 - 3;
        for (int step = 0; step < 5000; ++step) {
            if (random() % 2)
                edit.charInput(static_cast<unsigned char>(typed[random() % sizeof typed]));
            else
                edit.keyDown(keys[random() % (sizeof keys / sizeof keys[0])]);
            // Checked after every step: the caret is within the text, and the text stays within
            // MaxTextLen 40.
            ASSERT_LE(edit.caret, edit.text().size());
            ASSERT_LE(edit.text().size(), 40u);
            ASSERT_GE(edit.caretX, leftLimit) << "step " << step;
            ASSERT_LE(edit.caretX, rightLimit) << "step " << step;
            // textX never goes right of its start at left + offset = 104; it only moves left as
            // the text scrolls.
            ASSERT_LE(edit.textX, 104) << "step " << step;
            // The caret sits at the end of the characters before it.
            int width = 0;
            for (size_t i = 0; i < edit.caret; ++i)
                width +=
                    services.charWidth(nullptr, password ? '*' : static_cast<unsigned char>(edit.text()[i]));
            ASSERT_EQ(edit.caretX, edit.textX + 3 + width) << "step " << step;
        }
    }
}

TEST_F(GuiRandomInput, ListOperationsKeepTheFirstLineAndSelectionInRange) {
    struct S : Interface {
        S() {
            addObject(&list);
            addObject(&list.upButton);
            addObject(&list.downButton);
        }
        IList list;
    } screen;
    screen.registerCallback("LOnClick", [&](Interface&) {});
    ASSERT_TRUE(loadText(screen,
                         "object IList L\nLeft = 0\nTop = 0\nWidth = 100\nHeight = 100\nLineSize = 20\n"
                         "Enable = 1\nend\nend\n"));
    std::mt19937 random(3);
    // Only the addresses are used, as eight tokens to add and remove lines by.
    int tokens[8];
    for (int step = 0; step < 5000; ++step) {
        // Seven choices; the default case, value 6, is a click.
        switch (random() % 7) {
        case 0:
            screen.list.addItem("line", &tokens[random() % 8]);
            break;
        case 1:
            screen.list.removeItems(&tokens[random() % 8]);
            break;
        case 2:
            if (screen.list.upButton.enabled)
                screen.list.scrollUp();
            break;
        case 3:
            if (screen.list.downButton.enabled)
                screen.list.scrollDown();
            break;
        case 4:
            screen.list.followNewLines = !screen.list.followNewLines;
            break;
        case 5:
            // The button state decides whether the move drags or only moves the anchor.
            services.left = random() % 2;
            moveTo(screen, 50, static_cast<int>(random() % 101));
            break;
        default:
            click(screen, 50, static_cast<int>(random() % 101));
            break;
        }
        const IList& l = screen.list;
        ASSERT_GE(l.first, 0) << "step " << step;
        ASSERT_GE(l.items.selected, -1);
        ASSERT_LT(l.items.selected, l.count());
        // The up button is enabled exactly when lines above are hidden.
        ASSERT_EQ(l.upButton.enabled, l.first > 0) << "step " << step;
    }
}

} // namespace
