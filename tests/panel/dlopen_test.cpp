// libQ7GUI.so loaded with dlopen by a program that links the shared window
// layer, as the panel host does: one window layer in the process, only the
// seven C exports visible.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "panel/ui/host_view.h"
#include "tests/panel/panel_library.h"
#include "tests/panel/ui_thread.h"

using gp::panel::test::PanelLibrary;

TEST(PanelLibraryLoad, OneWindowLayerAndOnlyTheCExports) {
    PanelLibrary lib;
    ASSERT_TRUE(lib.ok()) << lib.error();
    EXPECT_EQ(dlsym(lib.handle(), "_ZN2gp5panel7g_panelE"), nullptr);
    EXPECT_EQ(dlsym(lib.handle(), "_ZN3pui6detail3sysEv"), nullptr);

    gp::test::UiThread ui;
    ui.run([&] { lib.show(nullptr, 1); });
    const pui::Hwnd panel = static_cast<pui::Hwnd>(lib.window());
    ASSERT_NE(panel, 0u);
    // The library's window is a window of this program's layer.
    EXPECT_TRUE(pui::isWindow(panel));
    EXPECT_TRUE(pui::isWindowVisible(panel));
    pui::Capture c;
    ASSERT_TRUE(pui::hostCapture(panel, c));
    EXPECT_EQ(c.width, 536);
    EXPECT_EQ(c.height, 382);
    ui.run([&] { lib.close(); });
    EXPECT_FALSE(pui::isWindowVisible(panel));
}
