#pragma once
// The window layer is one shared library, libgp_panel_ui.so, loaded once by
// the panel host and by the panel library it opens, so both see the same
// windows, threads and timers. It is built with hidden visibility: what its
// public headers declare between PUI_API_BEGIN and PUI_API_END is exported,
// everything else (detail::, file-local helpers, the common code it links
// in) stays inside.
#define PUI_API_BEGIN _Pragma("GCC visibility push(default)")
#define PUI_API_END _Pragma("GCC visibility pop")
