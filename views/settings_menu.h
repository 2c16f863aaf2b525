// The settings menu: the registered items, ten to a page at the top of the
// screen, changed with the cursor keys and applied all together when the menu
// is left.
#pragma once

// Opens the menu and runs it until Enter or ESC; either way every item's value
// is applied, in list order, when it is left. The index (page x 10 + row) of
// the item under the cursor for Enter; -1 for ESC, and for Enter in a menu
// without items.
int settings_menu();
