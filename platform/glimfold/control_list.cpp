// Commands of lists and combos: their items, texts, data and current item.
#include "platform/glimfold/control_kinds.h"

namespace platform::glimfold::detail {

// Carries out the numbered commands of list and combo controls on their item vectors and current
// index. kindProc tries these functions by kind, and each claims its whole group, so a command it
// doesn't know ends here with 0 and is not passed on to elementCommand. The current index is -1 or
// a position among the items, so code that inserts or clears items must keep it in step.
PixValue listCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                     bool& handled) {
    handled = g == 27;
    if (!handled) return 0;
    if (cmd == 6) {
        c->items.clear();
        c->current = -1;
    } else if (cmd == 8) {
        return c->current;
    } else if (cmd == 57) {
        // {index, kind}: inserted there (appended for an index outside the list).
        auto* rec = reinterpret_cast<const int32_t*>(p1);
        size_t at = rec && rec[0] >= 0 && static_cast<size_t>(rec[0]) < c->items.size()
                        ? static_cast<size_t>(rec[0])
                        : c->items.size();
        c->items.insert(c->items.begin() + static_cast<ptrdiff_t>(at), {wideArgument(p2), rec ? rec[1] : 0});
        // With three items and current 1, inserting at 1 moves the old current item to 2, and
        // current follows it. Index 7 or a null record appends at 3 and leaves current alone.
        if (c->current >= static_cast<int>(at)) ++c->current;
    } else {
        return 0;
    }
    requestRedraw(o);
    return 1;
}

PixValue comboCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                      bool& handled) {
    handled = g == 29;
    if (!handled) return 0;
    auto valid = [&](PixValue i) { return i >= 0 && static_cast<size_t>(i) < c->items.size(); };
    switch (cmd) {
        case 6:
            c->items.clear();
            c->current = -1;
            break;
        case 8:
            return c->current;
        case 9:
            // An index outside the items clears the choice but leaves the combo's text as it was.
            c->current = valid(p1) ? static_cast<int>(p1) : -1;
            if (c->current >= 0) setComboText(c, c->items[c->current].text);
            break;
        case 21:
            c->items.push_back({});
            requestRedraw(o);
            return static_cast<PixValue>(c->items.size() - 1);
        case 35:
            // A bad index gives 0, the same answer as an item whose data is 0.
            return valid(p1) ? c->items[p1].data : 0;
        case 36:
            if (!valid(p1)) return 0;
            c->items[p1].data = p2;
            return 1;
        case 50:
            c->items.push_back({wideArgument(p2), 0});
            requestRedraw(o);
            return static_cast<PixValue>(c->items.size() - 1);
        case 51:
            if (!valid(p1)) return 0;
            c->items[p1].text = wideArgument(p2);
            break;
        case 53: {
            std::u16string t = wideArgument(p2);
            for (size_t i = 0; i < c->items.size(); ++i)
                if (c->items[i].text == t) return static_cast<PixValue>(i);
            return -1;
        }
        case 55: {
            auto* rec = reinterpret_cast<const int32_t*>(p1);
            if (!rec || !valid(rec[0])) return 0;
            copyWideArgument(c->items[rec[0]].text, p2, rec[1]);
            return 1;
        }
        default:
            return 0;  // 11, 26, 54: set-up values nobody relies on
    }
    requestRedraw(o);
    return 1;
}

}  // namespace platform::glimfold::detail
